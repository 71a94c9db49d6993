// Fake "@shell": readdir answers from the state, launch records its calls.
import { state } from "./state.mjs";

export async function readdir(folder) {
  return state.entries.filter((e) => e.path.startsWith(folder + "/"));
}
export async function launch(path, params, hidden) {
  state.launches.push({ path, params, hidden });
  return 4242;
}
