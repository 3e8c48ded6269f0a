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
# A name that is not UTF-8 is shown with U+FFFD and kept whole in hex.
kept = [i for i in document["inputs"] if "picture-bytes" in i]
if not kept:
    sys.exit("no INPUT kept its name's bytes")
for i in kept:
    name = bytes.fromhex(i["picture-bytes"])
    if name.decode("utf-8", "replace") != i["picture"]:
        sys.exit(f"{i['picture-bytes']} is not the bytes of {i['picture']}")
    outputs = [bytes.fromhex(o).decode("utf-8", "replace") for o in i.get("outputs-bytes", [])]
    if outputs != i["outputs"]:
        sys.exit(f"the outputs' bytes are not those of {i['outputs']}")
broken = json.loads(json.dumps(document))
broken["inputs"][0]["picture-bytes"] = "7"
try:
    jsonschema.validate(broken, schema, cls=jsonschema.Draft7Validator)
except jsonschema.ValidationError:
    pass
else:
    sys.exit("a name's bytes of one hex digit passed the schema")
# Every run that has a seed says where its draws came from.
for i in document["inputs"]:
    if "seed" in i and i.get("variants") not in ("scan", "local"):
        sys.exit(f"{i['picture']} has a seed but no variants")
broken = json.loads(json.dumps(document))
broken["inputs"][0]["variants"] = "random"
try:
    jsonschema.validate(broken, schema, cls=jsonschema.Draft7Validator)
except jsonschema.ValidationError:
    pass
else:
    sys.exit("variants \"random\" passed the schema")
print(f"{sys.argv[2]}: {len(document['inputs'])} inputs, valid")
