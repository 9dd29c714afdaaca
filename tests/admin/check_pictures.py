"""Checks that docs/ADMIN.md and scripts/screenshots.sh agree on the
pictures: every picture the guide shows is one the script makes (and is
committed in docs/images), and every picture the script makes is shown.

    check_pictures.py REPO
"""
import os
import re
import sys


def main():
    repo = sys.argv[1]
    guide = open(os.path.join(repo, "docs", "ADMIN.md"), encoding="utf-8").read()
    script = open(os.path.join(repo, "scripts", "screenshots.sh")).read()
    shown = set(re.findall(r"\]\(images/([\w.-]+)\.png\)", guide))
    made = set(re.findall(r'^scenario ([\w-]+) ', script, re.M))
    faults = []
    for name in sorted(shown - made):
        faults.append("docs/ADMIN.md shows images/%s.png, which scripts/screenshots.sh does not make" % name)
    for name in sorted(made - shown):
        faults.append("scripts/screenshots.sh makes %s.png, which docs/ADMIN.md does not show" % name)
    for name in sorted(shown):
        if not os.path.isfile(os.path.join(repo, "docs", "images", name + ".png")):
            faults.append("docs/images/%s.png is missing (run scripts/screenshots.sh)" % name)
    for f in faults:
        print("FAULT:", f)
    print("%d pictures, %d faults" % (len(shown), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
