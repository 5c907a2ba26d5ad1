"""Command line: `python -m oxamodel info FILE`."""

import argparse
import sys

from .container import read
from .errors import ContainerError
from .info import describe


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m oxamodel")
    commands = parser.add_subparsers(dest="command", required=True)
    info = commands.add_parser("info", help="summarise a model file")
    info.add_argument("file")
    args = parser.parse_args(argv)
    try:
        definition = read(args.file)
    except ContainerError as error:
        print(f"{args.file}: {error}", file=sys.stderr)
        return 1
    print("\n".join(describe(definition)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
