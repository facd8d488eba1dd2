#!/usr/bin/env python3
"""Writes the seed inputs of the four fuzz targets into fuzz/corpus/<target>/.

Usage: make_corpus.py SAMPLE_DIR...   (directories written by memopack-sample)

Each seed follows the input layout that its target's source describes. Hand-made seeds cover
the shapes the sample databases do not have. Regression inputs (fuzz/corpus/<target>/regressions/)
are kept by hand and never rewritten here, as are the inputs a fuzzing run grew and `-merge=1`
kept (fuzz/corpus/journal/grown/).
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))


def table(fields, records, count=None, version=0x03):
    """A dBASE III table: header, descriptors, 0x0D, records, 0x1A."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(length for _, _, length in fields)
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([94, 3, 12])
    struct.pack_into('<iHH', out, 4, len(records) if count is None else count, header_length,
                     record_length)
    for name, kind, length in fields:
        entry = bytearray(32)
        entry[:len(name)] = name.encode()
        entry[11] = ord(kind)
        entry[16] = length
        entry[17] = 2 if kind == 'N' else 0
        out += entry
    out.append(0x0D)
    for record in records:
        out += record.ljust(record_length, b' ')[:record_length]
    out.append(0x1A)
    return bytes(out)


def memo_file(texts):
    out = bytearray(512)
    block = 1
    for text in texts:
        out += b'\0' * (block * 512 - len(out))
        out += text + b'\x1a'
        block += (len(text) + 1) // 512 + 1
    struct.pack_into('<i', out, 0, block)
    if len(out) == 512:
        out.append(0x1A)
    return bytes(out)


def write(target, name, data):
    directory = os.path.join(ROOT, 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as f:
        f.write(data)


def table_seed(control, data):
    return bytes(control).ljust(8, b'\0')[:8] + data


def memo_seed(mode, max_choice, text, append, data):
    return bytes([mode, max_choice, len(text)]) + text + struct.pack('<H', len(append)) + append + data


def pack_seed(main, memo, dbt, flags=0x07):
    return bytes([flags]) + struct.pack('<HH', len(main), len(memo)) + main + memo + dbt


def journal_seed(flags, records, marks, cut, seed=0, cut_length=0, damage=(), changed=(0, 0, 0),
                 rest=b''):
    out = bytes([flags, records]) + struct.pack('<HHBH', marks, cut, seed, cut_length)
    out += bytes([len(damage)])
    for offset, value in damage:
        out += struct.pack('<HB', offset, value)
    return out + struct.pack('<BHB', *changed) + rest


def journal_seeds():
    # Power cuts all through a run of six records, two of them marked (the call the power goes
    # at is the seed's fourth field), with and without an older backup.
    for cut in (10, 25, 40, 60, 80, 100, 120, 150, 200):
        write('journal', 'cut-%03d' % cut, journal_seed(0, 5, 0b010010, cut, seed=cut))
        write('journal', 'cut-%03d-older' % cut, journal_seed(1, 5, 0b000110, cut, seed=cut + 1))
    # Damage: a header byte, the phase byte resealed, an image byte, a cut journal.
    write('journal', 'header-byte', journal_seed(0, 5, 0b010010, 100, damage=[(30, 0xFF)]))
    write('journal', 'phase-resealed', journal_seed(2, 5, 0b010010, 100, damage=[(12, 0x44)]))
    write('journal', 'name-resealed', journal_seed(2, 5, 0b010010, 100,
                                                   damage=[(89, ord('X')), (88, 3)]))
    write('journal', 'image-byte', journal_seed(0, 5, 0b010010, 100, damage=[(1100, 0x20)]))
    write('journal', 'cut-short', journal_seed(0, 5, 0b010010, 100, cut_length=700))
    # Foreign journals: text, our magic with nonsense after it, and an empty file.
    write('journal', 'foreign-text', journal_seed(4, 3, 1, 100, rest=b'not a journal at all\n'))
    write('journal', 'foreign-magic', journal_seed(6, 3, 1, 100,
                                                   rest=b'Q5PKJNL\x1a\x03\0\0\0\x11' + bytes(700)))
    write('journal', 'foreign-empty', journal_seed(4, 3, 1, 100))
    # A draft beside it, another program's change, and --restore.
    write('journal', 'draft', journal_seed(8, 4, 0b0101, 80, rest=b'half a draft'))
    write('journal', 'other-writer', journal_seed(16, 5, 0b010010, 100, changed=(4, 0, 0x41)))
    write('journal', 'other-writer-edit', journal_seed(16, 5, 0b010010, 100, changed=(1, 200, 0x41)))
    write('journal', 'restore', journal_seed(32 | 16, 5, 0b010010, 100, changed=(4, 0, 0x41)))
    write('journal', 'restore-clean', journal_seed(33, 5, 0b010010, 140))


def read(directory, name):
    for entry in os.listdir(directory):
        if entry.upper() == name:
            with open(os.path.join(directory, entry), 'rb') as f:
                return f.read()
    raise SystemExit('%s: no %s' % (directory, name))


def main(samples):
    memo_fields = [('ORIGIN', 'C', 7), ('STARTDATE', 'D', 8), ('STARTTIME', 'C', 5),
                   ('STOPDATE', 'D', 8), ('STOPTIME', 'C', 5), ('ELAPSETIME', 'C', 5),
                   ('MEMOFLD', 'M', 10)]
    for index, directory in enumerate(samples):
        main_table = read(directory, 'Q5MAIN.DBF')
        memo_table = read(directory, 'Q5MEMO.DBF')
        dbt = read(directory, 'Q5MEMO.DBT')
        write('pack', 'sample%d' % index, pack_seed(main_table, memo_table, dbt,
                                                   0x07 | (0x18 if index == 1 else 0)))
        write('table', 'sample%d-main' % index, table_seed([index % 3, 2, index, 7, 77, 69, 77, 79],
                                                          main_table))
        write('table', 'sample%d-memo' % index, table_seed([1, 1, 6, 65, 109, 101, 109, 111],
                                                          memo_table))
        write('memo', 'sample%d' % index, memo_seed(index % 3, 0, b'         1', b'note\0', dbt))
        write('memo', 'sample%d-hex' % index, memo_seed(1, 3, b'$2', b'x' * 600, dbt))

    # Hand-made tables.
    write('table', 'header-only', table_seed([0, 1], bytes([3]) + bytes(31)))
    write('table', 'numeric', table_seed([2, 3, 1, 3, 65, 66], table(
        [('AMOUNT', 'N', 8), ('abc', 'C', 3), ('AMOUNT', 'C', 2)],
        [b' 00012.50xyzAB', b'*00000.01   CD', b'?12345678abcEF'])))
    write('table', 'no-end-mark', table_seed([0, 2], table([('A', 'C', 1)], [b' a', b' b'])[:-4]))
    names = [('F%02d' % i, 'C', 1) for i in range(30)]
    write('table', 'many-fields', table_seed([1, 4, 5], table(names, [b' ' + b'x' * 30] * 3)))
    write('table', 'huge-count', table_seed([0, 1], table([('A', 'C', 2)], [b' ab', b'*cd'],
                                                          count=2000000000)))

    # Hand-made memo files.
    write('memo', 'new-file', memo_seed(0, 0, b'1', b'\x1a', memo_file([])))
    write('memo', 'long-memo', memo_seed(0, 0, b'  +1', b'', memo_file([b'y' * 5000, b'z'])))
    write('memo', 'no-terminator', memo_seed(2, 4, b'2', b'ab', memo_file([b'q' * 20])[:-1] +
                                                                   b'r' * 3000))
    write('memo', 'block-zero', memo_seed(0, 0, b'-0', b'abc', memo_file([b'one', b'two'])))

    # Hand-made databases.
    memo_db = memo_file([b'first memo', b'second memo ' * 50, b'third'])
    records = [b' PHONE119940310' + b' ' * 28 + b'         1',
               b'*PHONE219940311' + b' ' * 28 + b'         2',
               b' PHONE319940312' + b' ' * 28 + b'         4',
               b' PHONE419940313' + b' ' * 28 + b'          ']
    main_records = [b' caller%d' % i for i in range(4)]
    write('pack', 'small', pack_seed(table([('CALLER', 'C', 8)], main_records),
                                     table(memo_fields, records), memo_db))
    write('pack', 'empty-tables', pack_seed(table([('CALLER', 'C', 8)], []),
                                            table(memo_fields, []), memo_file([])))
    write('pack', 'all-marked', pack_seed(table([('CALLER', 'C', 8)], main_records[:2]),
                                          table(memo_fields, [b'*' + r[1:] for r in records[:2]]),
                                          memo_db))

    journal_seeds()


if __name__ == '__main__':
    main(sys.argv[1:])
