"""Checks the Group Policy templates policies/Velmora.admx and
policies/en-US/Velmora.adml:

- well-formed ADMX/ADML of schema 1.0 in the PolicyDefinitions namespace,
  with a target namespace, a category tree of their own and supportedOn;
- every $(string.X) and $(presentation.X) resolved in the ADML, every
  presentation control bound to an element of its policy, no string or
  presentation left unused;
- every registry key and value name equal to a name the code reads
  (settings/registry_names.h), and every name there managed by a policy;
- the registry writes of enabling and disabling each policy with sample
  values, computed from the templates by tests/admin/admx.py, equal the
  values the guide and the code's own tests use.

With --emit FILE, also writes those sample scenarios (the registry writes
of each) for qv_policy_tests, which applies them to the in-memory machine
and checks that the programs behave as the guide says.

    check_templates.py REPO [--emit FILE]
Exit code 0 when everything holds; each fault is printed.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from admx import Q, NS, Templates, TemplateError  # noqa: E402

WOW = "Software\\WOW6432Node\\"
faults = []


def fault(text):
    faults.append(text)


def code_names(repo):
    """name -> text of the constants of settings/registry_names.h."""
    path = os.path.join(repo, "settings", "registry_names.h")
    names = {}
    for m in re.finditer(r'^inline constexpr char16_t (k\w+)\[\] = u"((?:[^"\\]|\\.)*)";', open(path).read(), re.M):
        names[m.group(1)] = m.group(2).replace("\\\\", "\\")
    if not names:
        fault("settings/registry_names.h: no names found")
    return names


def check_structure(t):
    a, l = t.admx, t.adml
    if a.tag != Q + "policyDefinitions":
        fault("ADMX: root is not policyDefinitions in %s" % NS)
    if l.tag != Q + "policyDefinitionResources":
        fault("ADML: root is not policyDefinitionResources in %s" % NS)
    for root, what in ((a, "ADMX"), (l, "ADML")):
        if root.get("schemaVersion") != "1.0" or not root.get("revision"):
            fault("%s: schemaVersion 1.0 and a revision are required" % what)
    target = a.find(Q + "policyNamespaces/" + Q + "target")
    if target is None or not target.get("prefix") or not target.get("namespace"):
        fault("ADMX: policyNamespaces needs a target with prefix and namespace")
    if a.find(Q + "resources") is None:
        fault("ADMX: resources (minRequiredRevision) missing")
    for tag in ("displayName", "description"):
        if l.find(Q + tag) is None:
            fault("ADML: %s missing" % tag)

    categories = {c.get("name"): c for c in a.iter(Q + "category")}
    roots = [n for n, c in categories.items() if c.find(Q + "parentCategory") is None]
    if roots != ["Velmora"]:
        fault("ADMX: one top category, Velmora, expected; found %s" % roots)
    for n, c in categories.items():
        p = c.find(Q + "parentCategory")
        if p is not None and p.get("ref") not in categories:
            fault("category %s: parent %s not defined" % (n, p.get("ref")))
    supported = {d.get("name") for d in a.iter(Q + "definition")}
    if not supported:
        fault("ADMX: no supportedOn definition")
    for name, p in t.policies.items():
        if p.cls not in ("Machine",):
            fault("policy %s: class %s (these values live under HKEY_LOCAL_MACHINE)" % (name, p.cls))
        parent = p.node.find(Q + "parentCategory")
        if parent is None or parent.get("ref") not in categories:
            fault("policy %s: no category of the templates" % name)
        s = p.node.find(Q + "supportedOn")
        if s is None or s.get("ref") not in supported:
            fault("policy %s: supportedOn missing or undefined" % name)
        if not p.key:
            fault("policy %s: no key" % name)

    # Strings and presentations.
    used_strings, used_presentations = set(), set()
    for kind, ident, where in t.references():
        if kind == "string":
            used_strings.add(ident)
            if not t.strings.get(ident, "").strip():
                fault("%s: $(string.%s) not in the ADML" % (where, ident))
        else:
            used_presentations.add(ident)
            if ident not in t.presentations:
                fault("%s: $(presentation.%s) not in the ADML" % (where, ident))
    for ident in sorted(set(t.strings) - used_strings):
        fault("ADML: string %s is not used" % ident)
    for ident in sorted(set(t.presentations) - used_presentations):
        fault("ADML: presentation %s is not used" % ident)
    for name, p in t.policies.items():
        ref = p.node.get("presentation")
        element_ids = {e.get("id") for e in p.elements}
        if p.elements and not ref:
            fault("policy %s: elements without a presentation" % name)
        if not ref:
            continue
        pres = t.presentations.get(ref[len("$(presentation."):-1])
        if pres is None:
            continue
        bound = {c.get("refId") for c in pres if c.get("refId")}
        for missing in sorted(element_ids - bound):
            fault("policy %s: element %s has no control" % (name, missing))
        for extra in sorted(bound - element_ids):
            fault("policy %s: control for unknown element %s" % (name, extra))
        for c in pres:
            if c.tag == Q + "dropdownList" and c.get("defaultItem") is not None:
                e = p.element(c.get("refId"))
                if int(c.get("defaultItem")) >= len(e.findall(Q + "item")):
                    fault("policy %s: defaultItem beyond the items" % name)


def check_names(t, names, repo):
    keys = {v for k, v in names.items() if k.endswith("Key")}
    values = {v for k, v in names.items() if k.endswith("Value")}
    seen = set()

    def key_of(key, where):
        if not key.startswith(WOW):
            fault("%s: key %s is not in the 32-bit programs' view (%s...)" % (where, key, WOW))
            return None
        k = "Software\\" + key[len(WOW):]
        if k not in keys:
            fault("%s: key %s is not a key the code reads" % (where, k))
        seen.add(k)
        return k

    for name, p in t.policies.items():
        # The policy's own key holds values only through its valueName or
        # elements without a key of their own.
        if p.value_name is not None or any(not e.get("key") for e in p.elements):
            key_of(p.key, "policy " + name)
        if p.value_name is not None:
            if p.value_name not in values:
                fault("policy %s: value %s is not a value the code reads" % (name, p.value_name))
            seen.add(p.value_name)
        for e in p.elements:
            if e.get("key"):
                key_of(e.get("key"), "policy %s element %s" % (name, e.get("id")))
            if e.get("valueName"):
                if e.get("valueName") not in values:
                    fault("policy %s element %s: value %s is not a value the code reads"
                          % (name, e.get("id"), e.get("valueName")))
                seen.add(e.get("valueName"))
    for k, v in sorted(names.items()):
        if v not in seen:
            fault("settings/registry_names.h %s (%s) is managed by no policy" % (k, v))
    # The trace flag word is named after the connect program's file name.
    cmake = open(os.path.join(repo, "connect", "CMakeLists.txt")).read()
    if "add_executable(%s " % names.get("kConnectTraceValue", "?") not in cmake:
        fault("kConnectTraceValue is not the connect program's name")


# The sample settings: policy, state, element values, and the writes that
# must follow (None: not pinned here, only emitted for qv_policy_tests).
def W(key):
    return WOW + key


SAMPLES = [
    # Exactly the two values the alert tests write by hand for an alert that
    # goes to "ops" (tests/events/alert_test.cpp, Trigger(...)).
    ("alerts-eventlog-ops", "OperatorAlerts", "enabled",
     {"Triggers": {"EVENTLOG": "1"}, "TriggerRecipients": {"EVENTLOG": "ops"}},
     [("delete-values", W("Norva\\ALERTDESK\\Triggers"), None, None, None),
      ("set", W("Norva\\ALERTDESK\\Triggers"), "EVENTLOG", "REG_SZ", "1"),
      ("delete-values", W("Norva\\ALERTDESK\\TriggerRecipients"), None, None, None),
      ("set", W("Norva\\ALERTDESK\\TriggerRecipients"), "EVENTLOG", "REG_SZ", "ops"),
      ("delete-values", W("Norva\\ALERTDESK\\TriggerNorva"), None, None, None),
      ("delete-values", W("Norva\\ALERTDESK\\TriggerIntervals"), None, None, None)]),
    ("alerts-every-one-with-support-copy", "OperatorAlerts", "enabled",
     {"Triggers": {"JOBCREATE": "1"}, "TriggerRecipients": {"JOBCREATE": "ops"},
      "TriggerNorva": {"JOBCREATE": "1"}, "TriggerIntervals": {"JOBCREATE": "0"}}, None),
    ("alerts-off", "OperatorAlerts", "disabled", {},
     [("delete-values", W("Norva\\ALERTDESK\\" + k), None, None, None)
      for k in ("Triggers", "TriggerRecipients", "TriggerNorva", "TriggerIntervals")]),
    ("trace-connect-step", "ConnectTraceFlags", "enabled", {"TraceFlags": 4},
     [("set", W("Norva\\QTTRACE"), "NORVACONNECT", "REG_DWORD", 4)]),
    ("trace-connect-highlighted", "ConnectTraceFlags", "enabled", {"TraceFlags": 132},
     [("set", W("Norva\\QTTRACE"), "NORVACONNECT", "REG_DWORD", 132)]),
    ("trace-connect-off", "ConnectTraceFlags", "disabled", {},
     [("delete", W("Norva\\QTTRACE"), "NORVACONNECT", None, None)]),
    ("library-diagnostics-trying", "LibraryDiagnostics", "enabled", {"DiagnosticSwitch": 4},
     [("set", W("Norva\\QTTRACE"), "QV9REG", "REG_DWORD", 4)]),
    ("library-diagnostics-off", "LibraryDiagnostics", "disabled", {},
     [("delete", W("Norva\\QTTRACE"), "QV9REG", None, None)]),
    ("island-on", "Island", "enabled", {},
     [("set", W("Norva\\NORVACONNECT"), "Island", "REG_DWORD", 1)]),
    ("island-off", "Island", "disabled", {},
     [("set", W("Norva\\NORVACONNECT"), "Island", "REG_DWORD", 0)]),
]


def check_samples(t):
    emitted = []
    for name, policy, state, values, expected in SAMPLES:
        try:
            writes = t.policy(policy).writes(state, values)
        except TemplateError as e:
            fault("%s: %s" % (name, e))
            continue
        if expected is not None and writes != expected:
            fault("%s: setting %s writes\n    %s\n  expected\n    %s" % (name, policy, writes, expected))
        emitted.append((name, writes))
    # Every item of the two flag lists is one combination of the flag bits,
    # each combination once, and its label names the value it writes.
    for policy, element, bits, lowest in (("ConnectTraceFlags", "TraceFlags", (1, 2, 4, 8, 128), 0),
                                          ("LibraryDiagnostics", "DiagnosticSwitch", (1, 2, 4), 1)):
        try:
            e = t.policy(policy).element(element)
        except TemplateError as err:
            fault(str(err))
            continue
        got = []
        for item in e.findall(Q + "item"):
            v = int(item.find(Q + "value/" + Q + "decimal").get("value"))
            got.append(v)
            label = t.strings.get(item.get("displayName", "")[len("$(string."):-1], "")
            if not label.startswith("%d:" % v):
                fault("%s: item %d labelled %r" % (policy, v, label))
        want = [v for v in range(256) if v >= lowest and v & ~sum(bits) == 0]
        if sorted(got) != want or len(set(got)) != len(got):
            fault("%s: items %s, expected every combination of %s" % (policy, got, bits))
    return emitted


def emit(path, emitted):
    with open(path, "w", newline="\n") as f:
        for name, writes in emitted:
            f.write("scenario %s\n" % name)
            for op, key, value_name, kind, data in writes:
                f.write("|".join([op, key, value_name or "", kind or "", "" if data is None else str(data)]) + "\n")
            f.write("end\n")


def main():
    repo = sys.argv[1]
    out = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--emit" else None
    try:
        t = Templates(os.path.join(repo, "policies", "Velmora.admx"),
                      os.path.join(repo, "policies", "en-US", "Velmora.adml"))
    except TemplateError as e:
        print("policies: %s" % e)
        return 1
    check_structure(t)
    check_names(t, code_names(repo), repo)
    emitted = check_samples(t)
    if out:
        emit(out, emitted)
    for f in faults:
        print("FAULT:", f)
    print("%d policies, %d strings, %d faults" % (len(t.policies), len(t.strings), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
