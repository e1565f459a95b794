"""The folder skeleton the seeded trees share: one chain to the full depth, then folders
added below randomly chosen ones until there are COUNT (the root included)."""
import os


def make_folders(rng, root, count, depth, chain_name, folder_name, hidden_share=0.0):
    """Makes the folders and returns them as (path, level) pairs, the root first.

    chain_name and folder_name are %-patterns of the level and of the folder's serial number.
    With hidden_share, that share of the added folders gets a hidden name (one more draw a
    folder, so trees made without it stay as they were)."""
    folders = [(root, 0)]
    parent = root
    for level in range(1, depth + 1):
        parent = os.path.join(parent, chain_name % level)
        folders.append((parent, level))
    while len(folders) < count:
        base, level = rng.choice(folders)
        if level >= depth:
            continue
        name = folder_name % len(folders)
        if hidden_share and rng.random() < hidden_share:
            name = "." + name
        folders.append((os.path.join(base, name), level + 1))
    for path, _ in folders:
        os.makedirs(path, exist_ok=True)
    return folders
