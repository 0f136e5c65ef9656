// Validates the API document against the OpenAPI 3.1 schema and checks that every
// "$ref" resolves to a component schema.
//   node validate.mjs DOCUMENT.json
import { readFileSync } from "node:fs";
import { Validator } from "@seriousme/openapi-schema-validator";

const text = readFileSync(process.argv[2], "utf8");
const doc = JSON.parse(text);
const validator = new Validator();
const result = await validator.validate(doc);
if (!result.valid) {
  console.error(JSON.stringify(result.errors, null, 2));
  console.log("0 passed, 1 failed");
  process.exit(1);
}
if (validator.version !== "3.1") {
  console.error(`unexpected OpenAPI version ${validator.version}`);
  process.exit(1);
}

const schemas = doc.components?.schemas ?? {};
const broken = [];
let refs = 0;
(function walk(value) {
  if (Array.isArray(value)) return value.forEach(walk);
  if (value === null || typeof value !== "object") return;
  for (const [key, inner] of Object.entries(value)) {
    if (key === "$ref") {
      refs++;
      const prefix = "#/components/schemas/";
      if (typeof inner !== "string" || !inner.startsWith(prefix) || !(inner.slice(prefix.length) in schemas)) {
        broken.push(inner);
      }
    } else {
      walk(inner);
    }
  }
})(doc);
validator.resolveRefs();

let operations = 0;
for (const item of Object.values(doc.paths)) operations += Object.keys(item).length;
console.log(
  `openapi ${doc.openapi}: ${operations} operations on ${Object.keys(doc.paths).length} paths, ` +
    `${Object.keys(schemas).length} component schemas, ${doc.tags.length} tags, ${refs} references`,
);
if (broken.length) {
  console.error(`unresolved references: ${broken.join(", ")}`);
  console.log("0 passed, 1 failed");
  process.exit(1);
}
console.log("1 passed, 0 failed");
