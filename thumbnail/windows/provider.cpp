// quillet-thumbnail.dll: Explorer's thumbnails of Quillet's pictures. An
// in-process COM server with one class, the thumbnail provider
// (IThumbnailProvider, initialised with IInitializeWithStream as Explorer
// and its isolated thumbnail process initialise one): it takes at most
// PictureBufferSize bytes from the stream it is given, reads nothing else,
// and draws them with drawThumbnail. The installer writes the registry keys
// that name it; the DLL itself registers nothing.
#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include <new>

#include "decode/layout.h"
#include "thumbnail/windows/draw.h"

namespace {

// The provider's class identifier, from the build (QUILLET_THUMBNAIL_CLSID,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"), which hands the same text to
// the installer.
constexpr uint32_t hexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr uint32_t hexAt(const char* text, int at, int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) value = value << 4 | hexDigit(text[at + i]);
    return value;
}
constexpr GUID guidOf(const char* t) {
    return GUID{hexAt(t, 1, 8),
                static_cast<uint16_t>(hexAt(t, 10, 4)),
                static_cast<uint16_t>(hexAt(t, 15, 4)),
                {static_cast<uint8_t>(hexAt(t, 20, 2)), static_cast<uint8_t>(hexAt(t, 22, 2)),
                 static_cast<uint8_t>(hexAt(t, 25, 2)), static_cast<uint8_t>(hexAt(t, 27, 2)),
                 static_cast<uint8_t>(hexAt(t, 29, 2)), static_cast<uint8_t>(hexAt(t, 31, 2)),
                 static_cast<uint8_t>(hexAt(t, 33, 2)), static_cast<uint8_t>(hexAt(t, 35, 2))}};
}
static_assert(sizeof QUILLET_THUMBNAIL_CLSID == 39 && QUILLET_THUMBNAIL_CLSID[0] == '{' &&
                  QUILLET_THUMBNAIL_CLSID[37] == '}',
              "the class identifier in braces");
constexpr GUID ProviderClass = guidOf(QUILLET_THUMBNAIL_CLSID);

// Live objects and server locks: the DLL may be unloaded when both are 0.
LONG Objects = 0;
LONG Locks = 0;

// The core's buffers and screen are the process's own: one drawing at a time.
SRWLOCK Drawing = SRWLOCK_INIT;

class Provider final : public IThumbnailProvider, public IInitializeWithStream {
public:
    // A new provider, its one reference handed out as `iid` in `object`.
    static HRESULT create(REFIID iid, void** object) {
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Provider));
        if (memory == nullptr) return E_OUTOFMEMORY;
        Provider* provider = new (memory) Provider;
        const HRESULT result = provider->QueryInterface(iid, object);
        provider->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IThumbnailProvider))) {
            *object = static_cast<IThumbnailProvider*>(this);
        } else if (IsEqualIID(iid, __uuidof(IInitializeWithStream))) {
            *object = static_cast<IInitializeWithStream*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            this->~Provider();
            HeapFree(GetProcessHeap(), 0, this);
        }
        return static_cast<ULONG>(left);
    }

    // Takes the picture's bytes from `stream`, from where it stands, up to
    // its end or PictureBufferSize bytes, whichever comes first. The stream
    // is not kept.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD) override {
        if (stream == nullptr) return E_POINTER;
        if (initialized) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        uint32_t taken = 0;
        // Each round takes at least one byte or ends: at most PictureBufferSize rounds.
        while (taken < PictureBufferSize) {
            const ULONG asked = PictureBufferSize - taken;
            ULONG got = 0;
            const HRESULT result = stream->Read(file + taken, asked, &got);
            if (FAILED(result)) return result;
            if (got > asked) return E_UNEXPECTED;
            if (got == 0) break;
            taken += got;
        }
        length = taken;
        initialized = true;
        return S_OK;
    }

    // The thumbnail that fits in `side` x `side` (thumbnailShape), as a
    // 32-bit top-down DIB section without alpha. E_FAIL for bytes that hold
    // no picture.
    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT side, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
        if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        if (!initialized) return E_UNEXPECTED;
        if (side < MinThumbnailSide || side > MaxThumbnailSide) return E_INVALIDARG;
        const ThumbnailShape shape = thumbnailShape(side);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(shape.width);
        info.bmiHeader.biHeight = -static_cast<LONG>(shape.height);  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (made == nullptr || bits == nullptr) return E_OUTOFMEMORY;
        AcquireSRWLockExclusive(&Drawing);
        const bool drawn = drawThumbnail(file, length, shape, static_cast<uint32_t*>(bits));
        ReleaseSRWLockExclusive(&Drawing);
        if (!drawn) {
            DeleteObject(made);
            return E_FAIL;
        }
        *bitmap = made;
        *alpha = WTSAT_RGB;
        return S_OK;
    }

private:
    Provider() { InterlockedIncrement(&Objects); }
    ~Provider() { InterlockedDecrement(&Objects); }

    LONG references = 1;
    bool initialized = false;
    uint32_t length = 0;
    uint8_t file[PictureBufferSize];
};

// The class object: lives as long as the DLL, counted by its locks alone.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return Provider::create(iid, object);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            InterlockedIncrement(&Locks);
        } else {
            InterlockedDecrement(&Locks);
        }
        return S_OK;
    }
};

Factory TheFactory;

}  // namespace

extern "C" {

// The class object of ProviderClass; CLASS_E_CLASSNOTAVAILABLE for any other class.
STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(classId, ProviderClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return TheFactory.QueryInterface(iid, object);
}

// S_OK once no provider lives and no lock is held.
STDAPI DllCanUnloadNow() { return Objects == 0 && Locks == 0 ? S_OK : S_FALSE; }

}  // extern "C"
