// Validates an OpenAPI document against the schema of its version and resolves every $ref in it; prints the
// validator's own message and exits 1 when the document is not valid.
'use strict';
const SwaggerParser = require('@apidevtools/swagger-parser');

const file = process.argv[2];
if (!file) {
  console.error('usage: node validate.js DOCUMENT.json');
  process.exit(2);
}
SwaggerParser.validate(file)
  .then((api) => console.log(`${file}: valid OpenAPI ${api.openapi}, ${Object.keys(api.paths).length} paths`))
  .catch((error) => {
    console.error(`${file}: ${error.message}`);
    process.exit(1);
  });
