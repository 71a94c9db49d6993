// Loads the page modules in node with fake kit modules in place of "@sys", "@sciter" and "@shell".
import { register } from "node:module";

register("./hooks.mjs", import.meta.url);
