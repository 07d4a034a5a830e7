// crc32 and makeZip: a stored ZIP archive with UTF-8 names.
