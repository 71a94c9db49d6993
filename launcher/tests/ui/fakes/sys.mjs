// Fake "@sys" over the in-memory state.
import { state } from "./state.mjs";

export async function cwd() {
  return state.cwd;
}

export const fs = {
  async realpathSync(path) {
    if (state.links.has(path)) return state.links.get(path);
    if (state.files.has(path)) return path;
    throw new Error("realpath: " + path + ": No such file or directory");
  },
  async readFile(path) {
    if (!state.files.has(path)) throw new Error("readFile: " + path);
    return new TextEncoder().encode(state.files.get(path)).buffer;
  },
  async open(path, flags) {
    if (state.failOpen) throw new Error("open: " + path);
    state.files.set(path, "");
    return {
      async write(data) {
        state.files.set(path, state.files.get(path) + data);
      },
      async close() {},
    };
  },
};
