# Doxygen input filter for the public headers: the headers' plain "//"
# comments above a declaration become its documentation ("///"), and a
# trailing "//" comment after a member or enum value documents that member
# ("///<"). Doc comments ("///", "//!") and the code stay as they are.
s#^([[:space:]]*)//([^/!]|$)#\1///\2#
s#^([[:space:]]*[^[:space:]/"][^"]*[^[:space:]])([[:space:]]+)//([^/!])#\1\2///<\3#
