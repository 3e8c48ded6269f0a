"""Validates a report document against its JSON Schema: validate_report.py SCHEMA DOCUMENT."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    document = json.load(f)
jsonschema.Draft7Validator.check_schema(schema)
jsonschema.validate(document, schema, cls=jsonschema.Draft7Validator)
# The schema must refuse what the report never holds.
broken = json.loads(json.dumps(document))
broken["inputs"][0]["blocks"][0]["class"] = 2
try:
    jsonschema.validate(broken, schema, cls=jsonschema.Draft7Validator)
except jsonschema.ValidationError:
    pass
else:
    sys.exit("a block of class 2 passed the schema")
print(f"{sys.argv[2]}: {len(document['inputs'])} inputs, valid")
