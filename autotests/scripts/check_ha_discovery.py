#!/usr/bin/env python3
"""Judges the agent's Home Assistant discovery configs as Home Assistant would read them.

Usage: check_ha_discovery.py INPUT.json

INPUT holds {"configs": {topic: payload text}, "retained": {topic: payload text}}: the
retained config topics and every other retained message the broker holds (the plants'
state and status, the agent's own status). Each config is validated against the keys
Home Assistant documents for MQTT sensors and binary sensors (a closed schema of this
test's own), its value_template is rendered with Jinja2 on the retained state it names
(a number or None for a sensor with a unit, ON or OFF for a binary sensor), and its
availability is judged as availability_mode says. Prints {"errors": [...],
"available": {device identifier: true/false}}.
"""
import json
import re
import sys

import jinja2
from jsonschema import Draft202012Validator

AVAILABILITY = {
    "type": "array",
    "minItems": 1,
    "items": {
        "type": "object",
        "properties": {
            "topic": {"type": "string", "minLength": 1},
            "payload_available": {"type": "string"},
            "payload_not_available": {"type": "string"},
            "value_template": {"type": "string"},
        },
        "required": ["topic"],
        "additionalProperties": False,
    },
}

DEVICE = {
    "type": "object",
    "properties": {
        "configuration_url": {"type": "string"},
        "connections": {"type": "array"},
        "hw_version": {"type": "string"},
        "identifiers": {"type": "array", "items": {"type": "string"}, "minItems": 1},
        "manufacturer": {"type": "string"},
        "model": {"type": "string"},
        "model_id": {"type": "string"},
        "name": {"type": "string"},
        "serial_number": {"type": "string"},
        "suggested_area": {"type": "string"},
        "sw_version": {"type": "string"},
        "via_device": {"type": "string"},
    },
    "required": ["identifiers"],
    "additionalProperties": False,
}

ORIGIN = {
    "type": "object",
    "properties": {
        "name": {"type": "string"},
        "sw_version": {"type": "string"},
        "support_url": {"type": "string"},
    },
    "required": ["name"],
    "additionalProperties": False,
}

COMMON = {
    "availability": AVAILABILITY,
    "availability_mode": {"enum": ["all", "any", "latest"]},
    "availability_template": {"type": "string"},
    "availability_topic": {"type": "string"},
    "device": DEVICE,
    "enabled_by_default": {"type": "boolean"},
    "encoding": {"type": "string"},
    "entity_category": {"enum": ["config", "diagnostic"]},
    "entity_picture": {"type": "string"},
    "expire_after": {"type": "integer", "minimum": 0},
    "force_update": {"type": "boolean"},
    "icon": {"type": "string"},
    "json_attributes_template": {"type": "string"},
    "json_attributes_topic": {"type": "string"},
    "name": {"type": ["string", "null"]},
    "object_id": {"type": "string"},
    "default_entity_id": {"type": "string"},
    "origin": ORIGIN,
    "payload_available": {"type": "string"},
    "payload_not_available": {"type": "string"},
    "platform": {"const": "mqtt"},
    "qos": {"enum": [0, 1, 2]},
    "state_topic": {"type": "string", "minLength": 1},
    "unique_id": {"type": "string", "pattern": "^[A-Za-z0-9_-]+$"},
    "value_template": {"type": "string"},
}

SENSOR_CLASSES = [
    "apparent_power", "aqi", "area", "atmospheric_pressure", "battery", "blood_glucose_concentration",
    "carbon_dioxide", "carbon_monoxide", "current", "data_rate", "data_size", "date", "distance", "duration",
    "energy", "energy_distance", "energy_storage", "enum", "frequency", "gas", "humidity", "illuminance",
    "irradiance", "moisture", "monetary", "nitrogen_dioxide", "nitrogen_monoxide", "nitrous_oxide", "ozone",
    "ph", "pm1", "pm10", "pm25", "power_factor", "power", "precipitation", "precipitation_intensity",
    "pressure", "reactive_energy", "reactive_power", "signal_strength", "sound_pressure", "speed",
    "sulphur_dioxide", "temperature", "timestamp", "volatile_organic_compounds",
    "volatile_organic_compounds_parts", "voltage", "volume", "volume_flow_rate", "volume_storage", "water",
    "weight", "wind_direction", "wind_speed",
]

BINARY_CLASSES = [
    "battery", "battery_charging", "carbon_monoxide", "cold", "connectivity", "door", "garage_door", "gas",
    "heat", "light", "lock", "moisture", "motion", "moving", "occupancy", "opening", "plug", "power",
    "presence", "problem", "running", "safety", "smoke", "sound", "tamper", "update", "vibration", "window",
]

# The units Home Assistant accepts for the device classes the agent uses.
UNITS = {"voltage": {"V", "mV", "kV", "µV", "MV"}, "current": {"A", "mA"}, "temperature": {"°C", "°F", "K"},
         "duration": {"s", "min", "h", "d", "ms", "µs"}, "battery": {"%"}}


def schema(extra):
    properties = dict(COMMON)
    properties.update(extra)
    return {"type": "object", "properties": properties, "required": ["state_topic", "unique_id", "device"],
            "additionalProperties": False,
            "not": {"required": ["availability", "availability_topic"]}}


SCHEMAS = {
    "sensor": schema({
        "device_class": {"enum": SENSOR_CLASSES},
        "last_reset_value_template": {"type": "string"},
        "options": {"type": "array"},
        "state_class": {"enum": ["measurement", "measurement_angle", "total", "total_increasing"]},
        "suggested_display_precision": {"type": "integer", "minimum": 0},
        "unit_of_measurement": {"type": "string"},
    }),
    "binary_sensor": schema({
        "device_class": {"enum": BINARY_CLASSES},
        "off_delay": {"type": "integer", "minimum": 0},
        "payload_off": {"type": "string"},
        "payload_on": {"type": "string"},
    }),
}

TOPIC = re.compile(r"^[^#+]+/(sensor|binary_sensor)/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)/config$")


def render(environment, template, value):
    try:
        value_json = json.loads(value)
    except ValueError:
        value_json = None
    return environment.from_string(template).render(value=value, value_json=value_json).strip()


def check_value(environment, component, config, retained, errors, where):
    state = retained.get(config["state_topic"])
    if state is None:
        errors.append("%s: nothing retained on %s" % (where, config["state_topic"]))
        return
    try:
        rendered = render(environment, config.get("value_template", "{{ value }}"), state)
    except jinja2.TemplateError as error:
        errors.append("%s: value_template fails on the state: %s" % (where, error))
        return
    if component == "binary_sensor":
        if rendered not in (config.get("payload_on", "ON"), config.get("payload_off", "OFF")):
            errors.append("%s: renders %r, neither payload_on nor payload_off" % (where, rendered))
    elif "unit_of_measurement" in config and rendered != "None":
        try:
            float(rendered)
        except ValueError:
            errors.append("%s: renders %r, no number" % (where, rendered))
    unit = config.get("unit_of_measurement")
    device_class = config.get("device_class")
    if component == "sensor" and device_class in UNITS and unit not in UNITS[device_class]:
        errors.append("%s: unit %r does not go with device class %s" % (where, unit, device_class))


def availability(environment, config, retained):
    verdicts = []
    for entry in config.get("availability", []):
        payload = retained.get(entry["topic"])
        if payload is None:
            verdicts.append(False)
            continue
        if "value_template" in entry:
            payload = render(environment, entry["value_template"], payload)
        verdicts.append(payload == entry.get("payload_available", "online"))
    mode = config.get("availability_mode", "latest")
    return all(verdicts) if mode == "all" else any(verdicts)


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8") as stream:
        given = json.load(stream)
    environment = jinja2.Environment(undefined=jinja2.StrictUndefined)
    errors = []
    available = {}
    unique_ids = set()
    for topic, payload in sorted(given["configs"].items()):
        match = TOPIC.match(topic)
        if not match:
            errors.append("%s: no discovery topic" % topic)
            continue
        component = match.group(1)
        config = json.loads(payload)
        for error in Draft202012Validator(SCHEMAS[component]).iter_errors(config):
            errors.append("%s: %s: %s" % (topic, "/".join(str(p) for p in error.absolute_path) or "(config)",
                                          error.message))
        if config.get("unique_id") in unique_ids:
            errors.append("%s: unique_id %s used twice" % (topic, config.get("unique_id")))
        unique_ids.add(config.get("unique_id"))
        if "state_topic" in config:
            check_value(environment, component, config, given["retained"], errors, topic)
        device = config.get("device", {}).get("identifiers", ["?"])[0]
        verdict = availability(environment, config, given["retained"])
        if available.setdefault(device, verdict) != verdict:
            errors.append("%s: availability differs from the device's other entities" % topic)
    print(json.dumps({"errors": errors, "available": available}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
