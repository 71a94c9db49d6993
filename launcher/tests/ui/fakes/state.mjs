// Shared state of the fake kit modules: a small in-memory file system and the shell's recorded calls.
export const state = {
  cwd: "/w",
  files: new Map(),    // path -> text
  links: new Map(),    // path -> canonical path
  entries: [],         // what shell.readdir answers
  launches: [],
  failOpen: false,
  reset() {
    this.cwd = "/w";
    this.files = new Map();
    this.links = new Map();
    this.entries = [];
    this.launches = [];
    this.failOpen = false;
  },
};
