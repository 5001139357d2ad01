-- Generator additions: the script argument types convert as numbers (checked with the number
-- check, read with the number reader, then cast to the type itself).
_basic['script_int'] = 'number'
_basic['script_uint'] = 'number'
_basic['script_float'] = 'number'
