// Validates real answers of the server against the component schemas of the API document
// (JSON Schema draft 2020-12, the dialect of OpenAPI 3.1).
//   node answers.mjs NODE_DIR DOCUMENT.json ANSWERS.json
// NODE_DIR holds the installed packages (tests/support/node_packages.sh).
// ANSWERS.json is a list of {"component": NAME, "what": TEXT, "answer": VALUE}. Prints one
// line per answer that does not validate and ends with status 1 if there is any.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const require = createRequire(join(process.argv[2], "load.js"));
const Ajv2020 = require("ajv/dist/2020").default;
const addFormats = require("ajv-formats").default;

const doc = JSON.parse(readFileSync(process.argv[3], "utf8"));
const answers = JSON.parse(readFileSync(process.argv[4], "utf8"));

// The document's own keywords (example, the OpenAPI objects around the schemas) are not
// JSON Schema keywords: strict mode is off so they are ignored, not refused.
const ajv = new Ajv2020({ strict: false, allErrors: true });
addFormats(ajv);
const whole = (min, max) => ({
  type: "number",
  validate: (x) => Number.isInteger(x) && x >= min && x <= max,
});
ajv.addFormat("int32", whole(-(2 ** 31), 2 ** 31 - 1));
ajv.addFormat("int64", whole(Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER));
ajv.addFormat("double", { type: "number", validate: () => true });
ajv.addFormat("float", { type: "number", validate: () => true });
ajv.addSchema({ $id: "doc", components: doc.components ?? {} });

const schemas = doc.components?.schemas ?? {};
let failed = 0;
for (const { component, what, answer } of answers) {
  if (!(component in schemas)) {
    console.log(`${what}: the document has no component schema ${component}`);
    failed++;
    continue;
  }
  const validate = ajv.getSchema(`doc#/components/schemas/${component}`);
  if (!validate(answer)) {
    failed++;
    console.log(`${what}: does not match ${component}: ${ajv.errorsText(validate.errors, { separator: "; " })}`);
    console.log(`  answer: ${JSON.stringify(answer).slice(0, 2000)}`);
  }
}
console.log(`${answers.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
