#!/usr/bin/env python3
"""The engine settings a sample run keeps in the registry under KOVA_HOME/config
(the folder is the first argument): materials draw with shaders compiled from
their graphs at run time."""
import os
import sqlite3
import struct
import sys

os.makedirs(sys.argv[1], exist_ok=True)
db = sqlite3.connect(os.path.join(sys.argv[1], "registry.sqlite3"))
db.executescript(
    "CREATE TABLE IF NOT EXISTS reg_key (path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_value (key TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB, PRIMARY KEY (key, name));")
key = "HKCU"
for name in ("Software", "Morvane", "Varn Pelmora", "1.0", "Engine"):
    key += "\\" + name
    db.execute("INSERT OR IGNORE INTO reg_key (path) VALUES (?)", (key,))
# A REG_DWORD (type 4) of 1.
db.execute("INSERT OR REPLACE INTO reg_value (key, name, type, data) VALUES (?, ?, 4, ?)",
           (key, "EnableShaderCompilationIfMissing", struct.pack("<I", 1)))
db.commit()
