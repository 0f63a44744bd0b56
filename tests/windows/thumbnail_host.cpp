// Test helper thumbnail_host.exe: asks a thumbnail provider for the
// thumbnails of picture files as Explorer asks for them: the provider made
// through COM, initialised with an IStream of the file's bytes, then
// GetThumbnail. Every picture on a thread of its own (one apartment each),
// all at once, each asked ROUNDS times.
//
//   thumbnail_host.exe --dll DLL CLSID [OPTIONS] SIDE PICTURE OUTPUT [PICTURE OUTPUT ...]
//   thumbnail_host.exe --type EXTENSION [OPTIONS] SIDE PICTURE OUTPUT [PICTURE OUTPUT ...]
//
// --dll loads DLL (LoadLibrary) and takes class CLSID from its
// DllGetClassObject; --type takes the provider registered for EXTENSION
// (".fli"), as Explorer finds it (AssocQueryString: the type's ShellEx key
// for IThumbnailProvider), and makes it with CoCreateInstance.
//
// OPTIONS:
//   --stream KIND  how the stream hands out the file (default memory):
//                  memory   SHCreateMemStream
//                  global   CreateStreamOnHGlobal
//                  trickle  one byte a Read
//                  endless  the file, then 0x55 bytes for ever
//                  failing  every Read fails (STG_E_READFAULT)
//   --rounds N     asks each picture N times, each round a new provider
//   --no-init      GetThumbnail without Initialize
//
// For each picture one line on standard output:
//   STEP HRESULT READ WRITES ALPHA STEADY
// STEP the call that failed, or "done"; READ the bytes the provider took from
// the stream (the most over the rounds); WRITES the calls it made to change
// the stream; ALPHA the WTS_ALPHATYPE; STEADY 1 when every round gave the
// same pixels. On success OUTPUT gets the thumbnail as a binary PPM (P6).
// With --dll a last line "unload HRESULT": DllCanUnloadNow once every
// provider is released. Exit status 0 when every step ran (failed results
// included), 2 for a bad command line or a failure of the host's own.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

enum class Kind { Memory, Global, Trickle, Endless, Failing };
constexpr BYTE Filler = 0x55;

struct Options {
    const wchar_t* dll = nullptr;
    CLSID clsid{};
    const wchar_t* extension = nullptr;
    Kind kind = Kind::Memory;
    int rounds = 1;
    bool initialise = true;
    UINT side = 0;
};
Options Given;
HMODULE Module = nullptr;

// A stream over the file's bytes as Kind says, counting what is taken and
// every call that would change the stream.
class Stream final : public IStream {
public:
    Stream(IStream* inner, Kind kind) : inner(inner), kind(kind) {}
    ~Stream() { inner->Release(); }

    LONG64 read = 0;
    LONG writes = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* done) override {
        ULONG got = 0;
        HRESULT result = S_OK;
        switch (kind) {
            case Kind::Failing: result = STG_E_READFAULT; break;
            case Kind::Trickle: result = inner->Read(buffer, count < 1 ? count : 1, &got); break;
            case Kind::Endless:
                result = inner->Read(buffer, count, &got);
                if (SUCCEEDED(result) && got < count) {
                    std::memset(static_cast<BYTE*>(buffer) + got, Filler, count - got);
                    got = count;
                    result = S_OK;
                }
                break;
            default: result = inner->Read(buffer, count, &got); break;
        }
        read += got;
        if (done != nullptr) *done = got;
        return result;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return changed(); }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
        return inner->Seek(move, origin, at);
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return changed(); }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        return inner->CopyTo(to, count, read, written);
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return changed(); }
    HRESULT STDMETHODCALLTYPE Revert() override { return changed(); }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner->Stat(stat, flags); }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    HRESULT changed() {
        InterlockedIncrement(&writes);
        return STG_E_ACCESSDENIED;
    }
    LONG references = 1;
    IStream* inner;
    Kind kind;
};

IStream* innerStream(const std::vector<BYTE>& bytes) {
    if (Given.kind != Kind::Global) return SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (memory == nullptr) return nullptr;
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) return nullptr;
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    stream->SetSize(size);
    return stream;
}

HRESULT makeProvider(IThumbnailProvider** provider) {
    if (Given.dll == nullptr) {
        wchar_t text[64];
        DWORD length = 64;
        const HRESULT found = AssocQueryStringW(0, ASSOCSTR_SHELLEXTENSION, Given.extension,
                                                L"{e357fccd-a995-4576-b01f-234630154e96}", text, &length);
        if (FAILED(found)) return found;
        CLSID clsid;
        const HRESULT parsed = CLSIDFromString(text, &clsid);
        if (FAILED(parsed)) return parsed;
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThumbnailProvider),
                                reinterpret_cast<void**>(provider));
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(Module, "DllGetClassObject")));
    if (get == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    IClassFactory* factory = nullptr;
    HRESULT result = get(Given.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    result = factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), reinterpret_cast<void**>(provider));
    factory->Release();
    return result;
}

struct Job {
    const wchar_t* picture;
    const wchar_t* output;
    const char* step = "done";
    HRESULT result = S_OK;
    LONG64 read = 0;
    LONG writes = 0;
    int alpha = -1;
    bool steady = true;
    LONG width = 0, height = 0;
    std::vector<BYTE> rgb;  // the first round's pixels
};

// One round: a new provider, initialised with a new stream, asked once.
bool round(Job& job, const std::vector<BYTE>& bytes, bool first) {
    IThumbnailProvider* provider = nullptr;
    job.result = makeProvider(&provider);
    if (FAILED(job.result)) {
        job.step = "create";
        return false;
    }
    IStream* inner = innerStream(bytes);
    Stream* stream = inner != nullptr ? new Stream(inner, Given.kind) : nullptr;
    bool ok = stream != nullptr;
    if (!ok) job.step = "host";
    if (ok && Given.initialise) {
        IInitializeWithStream* init = nullptr;
        job.result = provider->QueryInterface(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&init));
        if (SUCCEEDED(job.result)) {
            job.result = init->Initialize(stream, STGM_READ);
            init->Release();
        }
        if (FAILED(job.result)) {
            job.step = "initialize";
            ok = false;
        }
    }
    HBITMAP bitmap = nullptr;
    if (ok) {
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        job.result = provider->GetThumbnail(Given.side, &bitmap, &alpha);
        job.alpha = alpha;
        if (FAILED(job.result)) {
            job.step = "thumbnail";
            ok = false;
            if (bitmap != nullptr) job.step = "bitmap-on-failure";
        }
    }
    provider->Release();
    if (stream != nullptr) {
        if (stream->read > job.read) job.read = stream->read;
        job.writes += stream->writes;
        stream->Release();
    }
    if (!ok) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return false;
    }
    // The pixels as a reader of the bitmap gets them (GetDIBits), top row first.
    BITMAP shape{};
    if (GetObjectW(bitmap, sizeof shape, &shape) != sizeof shape || shape.bmBitsPixel != 32) {
        job.step = "not-32-bit";
        DeleteObject(bitmap);
        return false;
    }
    const LONG width = shape.bmWidth, height = shape.bmHeight;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<BYTE> bgrx(static_cast<size_t>(width) * height * 4);
    const HDC screen = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bgrx.data(), &info, DIB_RGB_COLORS);
    DeleteDC(screen);
    if (rows != height) {
        job.step = "host";
        DeleteObject(bitmap);
        return false;
    }
    std::vector<BYTE> rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < bgrx.size(); i += 4) {
        rgb.push_back(bgrx[i + 2]);
        rgb.push_back(bgrx[i + 1]);
        rgb.push_back(bgrx[i]);
    }
    DeleteObject(bitmap);
    if (first) {
        job.width = width;
        job.height = height;
        job.rgb.swap(rgb);
    } else if (width != job.width || height != job.height || rgb != job.rgb) {
        job.steady = false;
    }
    return true;
}

bool readAll(const wchar_t* name, std::vector<BYTE>& bytes) {
    FILE* file = _wfopen(name, L"rb");
    if (file == nullptr) return false;
    BYTE block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return true;
}

DWORD WINAPI run(void* context) {
    Job& job = *static_cast<Job*>(context);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<BYTE> bytes;
    if (!readAll(job.picture, bytes)) {
        job.step = "host";
    } else {
        for (int r = 0; r < Given.rounds; ++r) {
            if (!round(job, bytes, r == 0)) break;
        }
    }
    if (std::strcmp(job.step, "done") == 0) {
        FILE* out = _wfopen(job.output, L"wb");
        if (out == nullptr) {
            job.step = "host";
        } else {
            std::fprintf(out, "P6\n%ld %ld\n255\n", job.width, job.height);
            std::fwrite(job.rgb.data(), 1, job.rgb.size(), out);
            std::fclose(out);
        }
    }
    CoUninitialize();
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: thumbnail_host.exe (--dll DLL CLSID | --type EXT) [--stream KIND] [--rounds N] "
                         "[--no-init] SIDE PICTURE OUTPUT...\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int at = 1;
    if (at + 1 < argc && wcscmp(argv[at], L"--dll") == 0 && at + 2 < argc) {
        Given.dll = argv[at + 1];
        if (FAILED(CLSIDFromString(argv[at + 2], &Given.clsid))) return usage();
        at += 3;
    } else if (at + 1 < argc && wcscmp(argv[at], L"--type") == 0) {
        Given.extension = argv[at + 1];
        at += 2;
    } else {
        return usage();
    }
    for (; at < argc && argv[at][0] == L'-' && argv[at][1] == L'-'; ++at) {
        if (wcscmp(argv[at], L"--no-init") == 0) {
            Given.initialise = false;
        } else if (wcscmp(argv[at], L"--rounds") == 0 && at + 1 < argc) {
            Given.rounds = _wtoi(argv[++at]);
        } else if (wcscmp(argv[at], L"--stream") == 0 && at + 1 < argc) {
            const wchar_t* kind = argv[++at];
            const struct {
                const wchar_t* name;
                Kind kind;
            } kinds[] = {{L"memory", Kind::Memory}, {L"global", Kind::Global}, {L"trickle", Kind::Trickle},
                         {L"endless", Kind::Endless}, {L"failing", Kind::Failing}};
            bool known = false;
            for (const auto& k : kinds) {
                if (wcscmp(kind, k.name) == 0) {
                    Given.kind = k.kind;
                    known = true;
                }
            }
            if (!known) return usage();
        } else {
            return usage();
        }
    }
    if (at + 3 > argc || (argc - at - 1) % 2 != 0 || Given.rounds < 1) return usage();
    Given.side = static_cast<UINT>(_wtoi(argv[at++]));
    if (Given.dll != nullptr) {
        Module = LoadLibraryW(Given.dll);
        if (Module == nullptr) {
            std::fprintf(stderr, "cannot load the DLL: error %lu\n", GetLastError());
            return 2;
        }
    }
    std::vector<Job> jobs;
    for (; at + 1 < argc; at += 2) {
        Job job;
        job.picture = argv[at];
        job.output = argv[at + 1];
        jobs.push_back(job);
    }
    std::vector<HANDLE> threads;
    for (Job& job : jobs) {
        const HANDLE thread = CreateThread(nullptr, 0, run, &job, 0, nullptr);
        if (thread == nullptr) return 2;
        threads.push_back(thread);
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    bool hostFailed = false;
    for (const Job& job : jobs) {
        std::printf("%s 0x%08lX %lld %ld %d %d\n", job.step, static_cast<unsigned long>(job.result), job.read,
                    job.writes, job.alpha, job.steady ? 1 : 0);
        hostFailed = hostFailed || std::strcmp(job.step, "host") == 0;
    }
    if (Module != nullptr) {
        using CanUnload = HRESULT(STDAPICALLTYPE*)();
        const auto canUnload =
            reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(Module, "DllCanUnloadNow")));
        std::printf("unload 0x%08lX\n", canUnload != nullptr ? static_cast<unsigned long>(canUnload()) : 0xFFFFFFFFul);
    }
    std::fflush(stdout);
    return hostFailed ? 2 : 0;
}
