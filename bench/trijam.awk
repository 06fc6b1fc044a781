# The conversion that trijam makes, as an awk program, to time trijam against:
#   LC_ALL=C awk -v group=3 -f trijam.awk INPUT > OUTPUT     (brief layout; group=4 for colour)
#
# Lines are read as trijam reads them: CR LF, CR alone and LF alone each end a line, NUL bytes
# are dropped and Ctrl-Z ends the data. Empty lines and lines that begin with "{" are dropped.
# Each complete group of `group` lines becomes one output line: the lines joined with nothing
# between them, in the colour layout the first line moved to the end, followed by CR LF. An
# incomplete last group is not written.
#
# Records are split at each CR LF, CR and LF, a regular expression as the record separator (mawk
# and gawk both take one), whose longest match takes a CR and its LF together. Should awk ever
# take them apart, at the edge of what it has read so far, the LF would end an empty line of
# its own, which is dropped as every empty line is: the output is the same.
BEGIN { RS = "\r\n|\r|\n"; ORS = "\r\n" }

{
  z = index($0, "\032")
  line = z ? substr($0, 1, z - 1) : $0
  if (line ~ /\0/) gsub(/\0/, "", line)
  if (line != "" && substr(line, 1, 1) != "{") {
    if (++k == 1) first = line
    else joined = joined line
    if (k == group) {
      print (group == 3 ? first joined : joined first)
      joined = ""
      k = 0
    }
  }
  if (z) exit
}
