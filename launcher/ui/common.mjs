// Error reporting of the launcher page: the console and the kit's modal alert, each error shown once.
import { Window } from "@sciter";

const handled = new WeakSet();

export function alert(e) {
  if (e instanceof Error && handled.has(e)) return null;
  reportException(e);
  return null;
}

export async function reportException(err, isPromise) {
  console.log("error: " + err);
  if (err instanceof Error) {
    if (handled.has(err)) return;
    handled.add(err);
    err = __DEBUG ? String(err) + (err.stack ? "\n" + err.stack : "") : err.message;
  }
  await Window.this.modal({ alert: String(err) });
  return "";
}

console.reportException = reportException;
