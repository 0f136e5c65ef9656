// The Latin-script words a Russian page may show outside data values: names of protocols,
// standards and the product, and abbreviations with no Russian form in use. Every other
// Latin word in a Russian text is English left untranslated. The dictionary test and the
// browser's page check both read this list.
export const kRussianLatinTerms = [
  "OCPP",
  "ID",
  "RFID",
  "API",
  "REST",
  "WebSocket",
  "WS",
  "JWT",
  "RADU",
  "Kovalta",
  "UTC",
  "CSV",
  "SoC",
  "S/N",
  "FW",
  // A version's prefix: "v1.2.0".
  "v",
] as const;

// The Latin words of a text that are none of the terms above: runs of Latin letters (a
// slash or a dot inside, as in "S/N"), placeholders left aside.
export function foreignLatinWords(text: string, terms: readonly string[] = kRussianLatinTerms): string[] {
  const words = text.replace(/\{\{\w+\}\}/g, " ").match(/[A-Za-z]+(?:[/.][A-Za-z]+)*/g) ?? [];
  return words.filter((w) => !terms.includes(w));
}
