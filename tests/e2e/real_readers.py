"""The two dBASE readers of Debian, python3-dbf and python3-dbfread, on a call-logging database:
writes one with python3-dbf, or reads one with both and prints what each reader finds.

    real_readers.py write DIR    writes Q5MAIN.DBF, Q5MEMO.DBF and Q5MEMO.DBT into DIR with
                                 python3-dbf and prints what it wrote ("expect" lines)
    real_readers.py read DIR     prints every record each reader finds in both tables

Each line printed is one record, words separated by one blank:
    READER TABLE POSITION DELETED KEY [MEMO]
READER is "dbf", "dbfread" or "expect"; TABLE "main" or "memo"; POSITION counts from 0 in the
file's order among the records that reader gives; DELETED is 1 for a record marked deleted;
KEY is the record's first field and MEMO the memo-table record's MEMOFLD text, both as the
hexadecimal digits of their bytes ("-" for none).

Run with the system interpreter (/usr/bin/python3), which sees the Debian packages."""

import datetime
import sys
import warnings

warnings.simplefilter("ignore")  # python3-dbf's own SyntaxWarnings on import

import dbf  # noqa: E402
import dbfread  # noqa: E402

MEMO_FIELDS = ("ORIGIN C(7); STARTDATE D; STARTTIME C(5); STOPDATE D; STOPTIME C(5); "
               "ELAPSETIME C(5); MEMOFLD M")
MAIN_FIELDS = "CALLID C(8); CALLER C(25); CLOSED L"
CODEPAGE = "cp437"


def hex_of(data):
    return data.hex() if data else "-"


def note(length, seed):
    """A help-desk note of `length` bytes in CR LF lines, none of them 0x00 or 0x1A."""
    words = ("printer", "toner", "network", "reboot", "caller", "modem", "driver", "disk",
             "replaced", "tested", "ok", "again", "escalated", "on site")
    text = []
    size = 0
    n = seed
    while size < length:
        word = words[n % len(words)]
        n = n * 7 + 3
        piece = word + ("\r\n" if n % 5 == 0 else " ")
        text.append(piece)
        size += len(piece)
    return "".join(text)[:length]


# The calls: (memo text or None for a blank MEMOFLD, marked deleted, earlier texts stored first).
def calls():
    lengths = [1, 100, 509, 510, 511, 512, 513, 1023, 1024, 4000, 4094, 4095, 4096, 8191, 8192,
               700, 60]
    result = []
    for number, length in enumerate(lengths, 1):
        earlier = [note(length // 3, number)] if number % 3 == 0 else []
        result.append((note(length, number), number % 4 == 2, earlier))
    result.insert(3, (None, False, []))                          # a blank memo field
    result.insert(8, (None, True, []))                           # a blank one, marked
    result.insert(5, ("first line\r\nsecond line\r\n", False, []))  # CR LF text
    result.insert(11, ("", False, []))                           # an empty memo
    return result


def write(directory):
    memo_table = dbf.Table(directory + "/Q5MEMO.DBF", MEMO_FIELDS, dbf_type="db3",
                           codepage=CODEPAGE)
    main_table = dbf.Table(directory + "/Q5MAIN.DBF", MAIN_FIELDS, dbf_type="db3",
                           codepage=CODEPAGE)
    memo_table.open(mode=dbf.READ_WRITE)
    main_table.open(mode=dbf.READ_WRITE)
    try:
        day = datetime.date(1994, 3, 1)
        for number, (text, marked, earlier) in enumerate(calls(), 1):
            origin = "C%05d" % number
            values = (origin, day, "09:%02d" % (number % 60), day, "10:00", "00:%02d" % number)
            if text is None:
                memo_table.append(values)  # MEMOFLD left blank
            else:
                memo_table.append(values + (earlier[0] if earlier else text,))
            main_table.append(("%08d" % number, "caller %d" % number, number % 2 == 0))
            memo_record = memo_table[-1]
            for later in earlier[1:] + ([text] if earlier else []):
                dbf.write(memo_record, memofld=later)  # an edit: the memo is stored again
            if marked:
                dbf.delete(memo_record)
                dbf.delete(main_table[-1])
            key = origin.encode(CODEPAGE)
            print("expect memo %d %d %s %s" % (number - 1, int(marked), hex_of(key),
                                                hex_of((text or "").encode(CODEPAGE))))
            print("expect main %d %d %s" % (number - 1, int(marked),
                                             hex_of(("%08d" % number).encode(CODEPAGE))))
    finally:
        main_table.close()
        memo_table.close()


def read_with_dbf(directory):
    for table_name, name in (("main", "Q5MAIN.DBF"), ("memo", "Q5MEMO.DBF")):
        table = dbf.Table(directory + "/" + name)
        table.open(mode=dbf.READ_ONLY)
        try:
            codepage = table.codepage.name
            first = table.field_names[0]
            for position, record in enumerate(table):
                key = hex_of(str(record[first]).rstrip().encode(codepage, "replace"))
                line = "dbf %s %d %d %s" % (table_name, position, int(dbf.is_deleted(record)), key)
                if table_name == "memo":
                    line += " " + hex_of((record["memofld"] or "").encode(codepage))
                print(line)
        finally:
            table.close()


def read_with_dbfread(directory):
    for table_name, name in (("main", "Q5MAIN.DBF"), ("memo", "Q5MEMO.DBF")):
        table = dbfread.DBF(directory + "/" + name, encoding="latin-1", char_decode_errors="strict",
                            ignore_missing_memofile=False)
        first = table.field_names[0]
        for deleted, records in ((0, table.records), (1, table.deleted)):
            for position, record in enumerate(records):
                value = record[first]
                key = hex_of(str(value).rstrip().encode("latin-1")) if value is not None else "-"
                line = "dbfread %s %d %d %s" % (table_name, position, deleted, key)
                if table_name == "memo":
                    line += " " + hex_of((record["MEMOFLD"] or "").encode("latin-1"))
                print(line)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "read"):
        sys.stderr.write("usage: real_readers.py write|read DIR\n")
        return 2
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read_with_dbf(sys.argv[2])
        read_with_dbfread(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
