# Doxygen input filter for the public headers: the headers' plain "//"
# comments above a declaration become its documentation ("///"), and a
# trailing "//" comment after a member or enum value documents that member
# ("///<"). Doc comments ("///", "//!") and the code stay as they are.
s#^([[:space:]]*)//([^/!]|$)#\1///\2#
s#^([[:space:]]*[^[:space:]/"][^"]*[^[:space:]])([[:space:]]+)//([^/!])#\1\2///<\3#
# A word in angle brackets in a comment ("../lib/<multiarch>", "QList<QString>")
# is text, not an HTML tag.
/^[[:space:]]*\/\/\//s#<([A-Za-z][A-Za-z0-9_:]*)>#\\<\1\\>#g
