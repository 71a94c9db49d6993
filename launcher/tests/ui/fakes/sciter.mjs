// Fake "@sciter": the text decoder the page logic needs.
export function decode(bytes, encoding = "utf-8") {
  return new TextDecoder(encoding).decode(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
}
export const Window = { this: { modal: async () => "", on() {} } };
