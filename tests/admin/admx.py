"""A small reader of Group Policy administrative templates (ADMX with its
ADML), enough for the templates of policies/: the policies with their
registry key, value and elements, and the registry writes that setting a
policy makes, as the Group Policy client applies them (Registry.pol):

- enabled: the policy's enabledValue (when it names a valueName), then each
  element: an enum writes the value of the chosen item, a decimal a
  REG_DWORD, a text a REG_SZ, a boolean its trueValue or 1, a list with
  explicitValue one REG_SZ per name = value pair into its own key, after
  deleting the values already there (unless the list is additive);
- disabled: the policy's disabledValue (when it has one), each element's
  value deleted, each list's values deleted.

Writes are tuples (op, key, name, type, data): op "set" or "delete"
(one value), or "delete-values" (every value of the key; name None).
"""
import re
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
Q = "{%s}" % NS


class TemplateError(Exception):
    pass


def _value(node):
    """The registry value an <enabledValue>, <item><value> or similar
    holds: ("REG_DWORD", int), ("REG_SZ", str) or ("delete", None)."""
    if node is None:
        return None
    children = list(node)
    if len(children) != 1:
        raise TemplateError("a value holds exactly one of decimal, string, delete")
    v = children[0]
    if v.tag == Q + "decimal":
        return ("REG_DWORD", int(v.get("value")))
    if v.tag == Q + "string":
        return ("REG_SZ", v.text or "")
    if v.tag == Q + "delete":
        return ("delete", None)
    raise TemplateError("unknown value kind %s" % v.tag)


class Policy:
    def __init__(self, node):
        self.node = node
        self.name = node.get("name")
        self.cls = node.get("class")
        self.key = node.get("key")
        self.value_name = node.get("valueName")
        self.enabled_value = _value(node.find(Q + "enabledValue"))
        self.disabled_value = _value(node.find(Q + "disabledValue"))
        elements = node.find(Q + "elements")
        self.elements = list(elements) if elements is not None else []

    def element(self, element_id):
        for e in self.elements:
            if e.get("id") == element_id:
                return e
        raise TemplateError("policy %s has no element %s" % (self.name, element_id))

    def writes(self, state, values=None):
        """The registry writes of setting this policy to state ("enabled" or
        "disabled"), with values: element id -> chosen value (an enum's item
        value, a decimal, a text, a boolean, or a list's dict of name ->
        value)."""
        values = values or {}
        out = []
        if state == "enabled":
            if self.value_name is not None:
                v = self.enabled_value or ("REG_DWORD", 1)
                out.append(_op(self.key, self.value_name, v))
            for e in self.elements:
                kind = e.tag[len(Q):]
                key = e.get("key") or self.key
                if e.get("id") not in values:
                    if kind == "list" or e.get("required") != "true":
                        if kind == "list":
                            out.append(("delete-values", key, None, None, None))
                        continue
                    raise TemplateError("%s: element %s is required" % (self.name, e.get("id")))
                chosen = values[e.get("id")]
                if kind == "enum":
                    for item in e.findall(Q + "item"):
                        v = _value(item.find(Q + "value"))
                        if v[1] == chosen:
                            out.append(_op(key, e.get("valueName"), v))
                            break
                    else:
                        raise TemplateError("%s: %s has no item %r" % (self.name, e.get("id"), chosen))
                elif kind == "decimal":
                    lo, hi = int(e.get("minValue", "0")), int(e.get("maxValue", "9999"))
                    if not lo <= chosen <= hi:
                        raise TemplateError("%s: %s out of range" % (self.name, e.get("id")))
                    out.append(("set", key, e.get("valueName"), "REG_DWORD", chosen))
                elif kind == "text":
                    out.append(("set", key, e.get("valueName"), "REG_SZ", chosen))
                elif kind == "boolean":
                    v = _value(e.find(Q + "trueValue")) if chosen else _value(e.find(Q + "falseValue"))
                    out.append(_op(key, e.get("valueName"), v or ("REG_DWORD", 1 if chosen else 0)))
                elif kind == "list":
                    if e.get("explicitValue") != "true":
                        raise TemplateError("%s: lists here carry explicit names" % self.name)
                    if e.get("additive") != "true":
                        out.append(("delete-values", key, None, None, None))
                    for name, data in chosen.items():
                        out.append(("set", key, name, "REG_SZ", str(data)))
                else:
                    raise TemplateError("%s: element kind %s not supported" % (self.name, kind))
        elif state == "disabled":
            if self.value_name is not None and self.disabled_value is not None:
                out.append(_op(self.key, self.value_name, self.disabled_value))
            elif self.value_name is not None:
                out.append(("delete", self.key, self.value_name, None, None))
            for e in self.elements:
                key = e.get("key") or self.key
                if e.tag == Q + "list":
                    out.append(("delete-values", key, None, None, None))
                else:
                    out.append(("delete", key, e.get("valueName"), None, None))
        else:
            raise TemplateError("state is enabled or disabled")
        return out


def _op(key, name, value):
    kind, data = value
    if kind == "delete":
        return ("delete", key, name, None, None)
    return ("set", key, name, kind, data)


class Templates:
    def __init__(self, admx_path, adml_path):
        try:
            self.admx = ET.parse(admx_path).getroot()
            self.adml = ET.parse(adml_path).getroot()
        except ET.ParseError as e:
            raise TemplateError("not well-formed: %s" % e)
        self.strings = {}
        self.presentations = {}
        resources = self.adml.find(Q + "resources")
        if resources is not None:
            table = resources.find(Q + "stringTable")
            for s in (table if table is not None else []):
                self.strings[s.get("id")] = s.text or ""
            table = resources.find(Q + "presentationTable")
            for p in (table if table is not None else []):
                self.presentations[p.get("id")] = p
        policies = self.admx.find(Q + "policies")
        self.policies = {p.get("name"): Policy(p) for p in (policies if policies is not None else [])}

    def policy(self, name):
        if name not in self.policies:
            raise TemplateError("no policy %s" % name)
        return self.policies[name]

    def references(self):
        """Every $(string.X) and $(presentation.X) the ADMX names, as
        (kind, id, where)."""
        refs = []
        for node in self.admx.iter():
            for attr, text in node.attrib.items():
                for kind, ident in re.findall(r"\$\((string|presentation)\.([^)]*)\)", text):
                    refs.append((kind, ident, "%s %s" % (node.tag[len(Q):], node.get("name") or node.get("id") or "")))
        return refs
