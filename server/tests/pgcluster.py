"""A throwaway PostgreSQL cluster for tests written in other languages.

  pgcluster.py start DIR [--fsync]
                           prints the --db value for vorlesk-server / -admin
                           (as root, the folders above DIR must be open to "nobody");
                           --fsync syncs every commit to disk, as in production
  pgcluster.py stop DIR    stops the cluster and removes DIR
Exit code 77 (with the reason on stderr) when PostgreSQL cannot run here."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    args = sys.argv[1:]
    fsync = "--fsync" in args
    args = [a for a in args if a != "--fsync"]
    if len(args) != 2 or args[0] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(args[1])
    try:
        cluster = harness.PgCluster(root, fsync=fsync)
    except harness.Skip as e:
        print("PostgreSQL unavailable: %s" % e, file=sys.stderr)
        return harness.SKIP
    if args[0] == "stop":
        cluster.stop()
        return 0
    try:
        print(cluster.start())
    except harness.Skip as e:
        cluster.stop()
        print("PostgreSQL unavailable: %s" % e, file=sys.stderr)
        return harness.SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
