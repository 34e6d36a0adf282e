// The key reader (read_key) and the key table.
