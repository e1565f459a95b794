"""Runs scripts/check-layout.py on small source trees, each breaking one rule or none."""

import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

# name: ({path: [included paths]}, expected exit code, text the report must hold)
CASES = {
    "one direction passes": ({
        "app/ui/kit/Fade.h": ["ui/theme/DoziTheme.h", "state/window/AppModel.h"],
        "app/ui/window/MainWindowView.cpp": ["ui/kit/Fade.h", "ui/sheets/TagsSheet.h"],
        "app/ui/sheets/TagsSheet.cpp": ["ui/kit/Fade.h"],
        "core/platform/SystemTrashProvider.cpp": ["platform/TrashLocations.h"],
        "core/platform/TrashEmptier.cpp": ["platform/TrashLocations.h"],
    }, 0, ""),
    "two view folders include each other": ({
        "app/ui/sheets/AppSheetView.cpp": ["ui/space/SpaceReviewView.h"],
        "app/ui/space/DuplicateSheet.cpp": ["ui/sheets/SheetStyle.h"],
    }, 1, "app/ui/sheets/ and app/ui/space/ include each other"),
    "the kit stands on a feature": ({
        "app/ui/kit/LazyRowList.cpp": ["ui/presentation/FolderArtwork.h"],
    }, 1, "app/ui/kit/ includes app/ui/presentation/"),
    "platform types include each other": ({
        "core/platform/SystemTrashProvider.h": ["platform/TrashEmptier.h"],
        "core/platform/TrashEmptier.cpp": ["platform/SystemTrashProvider.h"],
    }, 1, "SystemTrashProvider, TrashEmptier"),
    "a platform cycle through a third type": ({
        "core/platform/A.cpp": ["platform/B.h"],
        "core/platform/B.cpp": ["platform/C.h"],
        "core/platform/C.h": ["platform/A.h"],
        "core/platform/D.cpp": ["platform/A.h"],
    }, 1, "include each other: A, B, C"),
}

failures = []
for name, (files, code, text) in CASES.items():
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as handle:
                handle.writelines(f'#include "{included}"\n' for included in includes)
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        if run.returncode != code or text not in run.stdout:
            failures.append(f"{name}: exit {run.returncode}, report:\n{run.stdout}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
