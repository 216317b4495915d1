#!/usr/bin/env python3
"""Parses Prometheus's text format from standard input with Debian's
python3-prometheus-client and prints the samples as JSON lines, one a
sample: {"family", "type", "name", "labels", "value"}. Exits 1 with the
parser's message when the text does not parse."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

try:
    for family in text_string_to_metric_families(sys.stdin.read()):
        for sample in family.samples:
            print(json.dumps({"family": family.name, "type": family.type, "name": sample.name,
                              "labels": sample.labels, "value": sample.value}))
except Exception as error:  # the parser raises ValueError and others
    print(f"parse_metrics: {error}", file=sys.stderr)
    sys.exit(1)
