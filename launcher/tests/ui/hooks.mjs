// Resolves the kit's bare module names to the fakes of the page-logic tests.
const fakes = { "@sys": "sys.mjs", "@sciter": "sciter.mjs", "@shell": "shell.mjs" };

export async function resolve(specifier, context, next) {
  if (fakes[specifier]) return { url: new URL("./fakes/" + fakes[specifier], import.meta.url).href, shortCircuit: true };
  return next(specifier, context);
}
