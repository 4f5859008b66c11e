#!/usr/bin/env python3
"""Instructions the page's core runs for a conversion, by function: callgrind runs Node on
bench/core.mjs, and the counts are told apart per wasm function. Deterministic where wall times are not.

  bench/core_instructions.py WASM LIST [RUNS] [TOP]     (scripts/install-deps.sh bench web-tests)

Node runs with --no-liftoff --single-threaded, so that every wasm function is compiled by the
optimising tier before it first runs and the code is the same on every run, and with
--perf-basic-prof, which writes where each compiled function lies. Calls into wasm functions go
through V8's jump table (slots of 5 bytes, 12 to a line of 64), which callgrind takes for the
functions themselves: a slot's place gives the function's index. Prints the instructions of all wasm
functions a conversion (the total over RUNS conversions, divided), and the TOP functions.
"""
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def self_costs(callgrind_file):
    """Instructions spent in each function itself, by name."""
    names, costs = {}, collections.Counter()
    current, after_call = None, False
    for line in open(callgrind_file):
        match = re.match(r'(c?fn)=\((\d+)\)(?: (.*))?', line.strip())
        if match:
            if match.group(3) is not None:
                names[match.group(2)] = match.group(3)
            if match.group(1) == 'fn':
                current = names[match.group(2)]
            continue
        if line.startswith('calls='):
            after_call = True  # the next cost line is the call's, not the function's own
            continue
        if line[:1].isdigit() or line[:1] in '+-*':
            fields = line.split()
            if len(fields) >= 2:
                if not after_call:
                    costs[current] += int(fields[1])
                after_call = False
    return costs


def wasm_names(perf_map, costs):
    """A function that gives the name of an address in the jump table, or None."""
    entries = []
    for line in open(perf_map):
        start, size, name = line.rstrip('\n').split(' ', 2)
        entries.append((int(start, 16), int(size, 16), name))
    by_index, imports = {}, []
    for _, _, name in entries:
        match = re.search(r'-(\d+)-turbofan$', name)
        if match:
            if 'wasm-to-js' in name:
                imports.append(int(match.group(1)))
            else:
                by_index[int(match.group(1))] = name
    first_wrapper = min(start for start, _, name in entries if 'wasm-to-js' in name)
    unnamed = [int(fn.split("'")[0], 16) for fn in costs if fn and fn.startswith('0x')]
    table = min(a for a in unnamed if first_wrapper - 0x40000 <= a < first_wrapper) & ~0xFFF
    first_function = max(imports) + 1

    def name_of(address):
        if not table <= address < first_wrapper:
            return None
        offset = address - table
        return by_index.get(first_function + offset // 64 * 12 + offset % 64 // 5, '?')

    return name_of


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    wasm, listing = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    top = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, 'callgrind.out')
        node = subprocess.run(
            ['valgrind', '--tool=callgrind', '--smc-check=all', f'--callgrind-out-file={out}', 'node',
             '--no-liftoff', '--single-threaded', '--perf-basic-prof', os.path.join(HERE, 'core.mjs'),
             os.path.abspath(wasm), os.path.abspath(listing), str(runs)], cwd=work, capture_output=True, text=True)
        if node.returncode != 0:
            sys.exit(node.stderr)
        pid = re.search(r'^pid: (\d+)', open(out).read(4096), re.M).group(1)
        perf_map = f'/tmp/perf-{pid}.map'
        try:
            costs = self_costs(out)
            name_of = wasm_names(perf_map, costs)
        finally:
            os.remove(perf_map)
    functions = collections.Counter()
    for fn, cost in costs.items():
        name = name_of(int(fn.split("'")[0], 16)) if fn and fn.startswith('0x') else None
        if name:
            functions[re.sub(r'^JS:|-\d+-turbofan$', '', name)] += cost
    print(f'{sum(functions.values()) / runs / 1e6:.1f}M instructions of wasm functions a conversion')
    for name, cost in functions.most_common(top):
        print(f'{cost / runs / 1e6:9.2f}M  {name[:100]}')


if __name__ == '__main__':
    main()
