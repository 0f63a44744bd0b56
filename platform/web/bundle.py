"""Build steps of the page that Emscripten does not do.

    bundle.py demo PICTURE OUT.js
        The demo picture for the page's own demo button: a script that sets
        `DemoPicture` to the picture gzip-compressed in base64 (the page
        unpacks it with the browser's DecompressionStream).
    bundle.py page INDEX.html QUILLET.js QUILLET.wasm OUT.html
        quillet.html, the page as one file that works from disk with no
        network: the module's code inside the page, the WebAssembly inside
        the code (gzip-compressed in base64, as Module.wasmPacked, which
        Module.instantiateWasm unpacks with the browser's
        DecompressionStream), nothing loaded from anywhere.
"""
import base64
import gzip
import sys

SCRIPT_TAG = '<script src="quillet.js"></script>'
PRELOAD_TAG = '<link rel="preload" href="quillet.wasm" as="fetch" type="application/wasm" crossorigin>\n'


def demo(picture, out):
    with open(picture, "rb") as f:
        packed = gzip.compress(f.read(), compresslevel=9, mtime=0)
    with open(out, "w") as f:
        f.write('var DemoPicture = "%s";\n' % base64.b64encode(packed).decode())


def page(index, script, wasm, out):
    with open(index, encoding="utf-8") as f:
        html = f.read()
    with open(script, encoding="utf-8") as f:
        code = f.read()
    with open(wasm, "rb") as f:
        module = base64.b64encode(gzip.compress(f.read(), compresslevel=9, mtime=0)).decode()
    if html.count(SCRIPT_TAG) != 1 or html.count(PRELOAD_TAG) != 1:
        sys.exit("bundle.py: %s has not exactly one module script and one preload" % index)
    # Inside <script>, only "</script" (any case) would end the element early.
    code = code.replace("</script", "<\\/script").replace("</SCRIPT", "<\\/SCRIPT")
    inline = ('<script>var Module = { wasmPacked: "%s", instantiateWasm(imports, done) {\n'
              "  const packed = new Blob([Uint8Array.from(atob(this.wasmPacked), (c) => c.charCodeAt(0))]);\n"
              "  new Response(packed.stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer()\n"
              "    .then((bytes) => WebAssembly.instantiate(bytes, imports)).then((made) => done(made.instance, made.module));\n"
              "  return {};\n"
              "} };</script>\n"
              "<script>%s</script>" % (module, code))
    html = html.replace(PRELOAD_TAG, "").replace(SCRIPT_TAG, inline)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "demo":
        demo(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "page":
        page(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
