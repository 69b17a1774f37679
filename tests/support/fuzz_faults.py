"""The media host's fuzz exerciser picks the fault it injects into a run (a
failed allocation, short reads or a failed seek) from the FNV-1a hash of the
input, so a seed whose bytes draw a fault stops early and reaches less than
it was made for. Seed makers use this to keep one seed of a kind that runs
clean."""


def fnv1a(data):
    h = 1469598103934665603
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def runs_clean(path):
    """True when the exerciser injects no fault into a run over the file."""
    with open(path, "rb") as f:
        return fnv1a(f.read()) % 8 >= 3
