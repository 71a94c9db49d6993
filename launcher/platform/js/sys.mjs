// The kit's "@sys" module: current folder and file functions, answered by the launcher process.
// The kit's synchronous calls (cwd, realpathSync) return promises here and are awaited by the page.

const call = (fn, ...args) => globalThis.__kit.call("@sys", fn, args);

function bytesOf(base64) {
  const bin = atob(base64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
  return out.buffer;
}

export function cwd() {
  return call("cwd");
}

export const fs = {
  realpathSync: (path) => call("realpath", String(path)),
  readFile: async (path) => bytesOf(await call("readFile", String(path))),
  async open(path, flags = "r") {
    const handle = await call("open", String(path), String(flags));
    return {
      write: (data) => call("write", handle, typeof data === "string" ? data : new TextDecoder().decode(data)),
      close: () => call("close", handle),
    };
  },
};
