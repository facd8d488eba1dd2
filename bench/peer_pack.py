"""Packs a sample database in the current directory with the python3-dbf module (Debian's
python3-dbf), as a user without memopack would: the records marked deleted in Q5MEMO.DBF are
marked in Q5MAIN.DBF under the same record number too, so that the tables stay parallel, and both
tables are packed. The module never compacts the memo file: Q5MEMO.DBT keeps every block.

Run with the system interpreter (/usr/bin/python3), which sees the Debian package."""

import sys

import dbf


def main():
    memo_table = dbf.Table("Q5MEMO.DBF")
    main_table = dbf.Table("Q5MAIN.DBF")
    memo_table.open(mode=dbf.READ_WRITE)
    main_table.open(mode=dbf.READ_WRITE)
    try:
        if len(main_table) < len(memo_table):
            sys.stderr.write("Q5MAIN.DBF has fewer records than Q5MEMO.DBF\n")
            return 1
        for number, memo_record in enumerate(memo_table):
            main_record = main_table[number]
            if dbf.is_deleted(memo_record) != dbf.is_deleted(main_record):
                if dbf.is_deleted(memo_record):
                    dbf.delete(main_record)
                else:
                    dbf.undelete(main_record)
        main_table.pack()
        memo_table.pack()
        print("%d records left" % len(memo_table))
    finally:
        main_table.close()
        memo_table.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
