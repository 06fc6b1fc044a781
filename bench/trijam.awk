# The conversion that trijam makes, as an awk program, to time trijam against:
#   LC_ALL=C awk -v group=3 -f trijam.awk INPUT > OUTPUT     (brief layout; group=4 for colour)
#
# Lines are read as DOS text: CR or CR LF ends a line, an LF is data and so is a CR that comes
# right after an LF, NUL bytes are dropped and Ctrl-Z ends the data. Empty lines and lines that
# begin with "{" are dropped. Each complete group of `group` lines becomes one output line:
# the lines joined with nothing between them, in the colour layout the first line moved to the
# end, followed by CR LF. An incomplete last group is not written.
#
# Records are split at CR LF, the line end of nearly every line, so a record without CR, LF,
# NUL or Ctrl-Z is a whole line. Others are taken apart by Split. One case cannot be told
# under mawk, which does not report the separator of the last record: a file whose very last
# bytes are a data LF and then CR LF keeps that CR LF as data under gawk only.
BEGIN { RS = "\r\n"; ORS = "\r\n" }

function Keep(text) {
  if (text == "" || substr(text, 1, 1) == "{") return
  if (++k == 1) first = text
  else joined = joined text
  if (k == group) {
    print (group == 3 ? first joined : joined first)
    joined = ""
    k = 0
  }
}

# Takes apart a record that holds CR, LF, NUL or Ctrl-Z. A CR in it is a line end with no LF
# after it, unless it follows an LF: then it is data. The record's own CR LF likewise.
function Split(record,    z, n, parts, i, piece, dataCr) {
  z = index(record, "\032")
  if (z) record = substr(record, 1, z - 1)
  n = split(record, parts, "\r")
  dataCr = 0
  for (i = 1; i <= n; i++) {
    piece = parts[i]
    dataCr = piece ~ /\n$/
    gsub(/\0/, "", piece)
    line = line piece
    if (i == n) break
    if (dataCr) {
      line = line "\r"
    } else {
      Keep(line)
      line = ""
    }
  }
  if (z) {
    Keep(line)
    cont = 0
    exit
  }
  if (dataCr) {
    line = line "\r\n"
    cont = 1
  } else {
    Keep(line)
    line = ""
    cont = 0
  }
}

cont || /[\r\n\0\032]/ {
  Split($0)
  next
}

$0 != "" && substr($0, 1, 1) != "{" {
  if (++k == 1) first = $0
  else joined = joined $0
  if (k == group) {
    print (group == 3 ? first joined : joined first)
    joined = ""
    k = 0
  }
}

END {
  # The last record ended with a data LF; the CR LF after it is there only when gawk says so.
  if (cont) Keep(RT == "\r\n" ? line : substr(line, 1, length(line) - 2))
}
