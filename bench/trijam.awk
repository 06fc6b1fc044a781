# The conversion that trijam makes, as an awk program, to time trijam against:
#   LC_ALL=C awk -v group=3 -f trijam.awk INPUT > OUTPUT     (brief layout; group=4 for colour)
#
# Lines are read as DOS text: CR or CR LF ends a line, an LF is data and so is a CR that comes
# right after an LF, NUL bytes are dropped and Ctrl-Z ends the data. Empty lines and lines that
# begin with "{" are dropped. Each complete group of `group` lines becomes one output line:
# the lines joined with nothing between them, in the colour layout the first line moved to the
# end, followed by CR LF. An incomplete last group is not written.
#
# Records are split at every CR. Only where the data has LF, NUL or Ctrl-Z bytes other than
# the LF of a CR LF does a record need more than one look. One case cannot be told under mawk,
# which does not report the separator of the last record: a file whose very last bytes are an
# LF and a CR keeps that CR as data under gawk only.
BEGIN { RS = "\r"; ORS = "\r\n" }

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

{
  r = $0
  if (NR > 1 && !cont && substr(r, 1, 1) == "\n") r = substr(r, 2)  # the LF of a CR LF
  if (r ~ /[\n\0\032]/) {
    z = index(r, "\032")
    if (z) r = substr(r, 1, z - 1)
    dataCr = !z && r ~ /\n$/  # the CR after a data LF is data too
    gsub(/\0/, "", r)
    if (dataCr) {
      line = line r "\r"
      cont = 1
      next
    }
  }
  if (cont) {
    r = line r
    line = ""
    cont = 0
  }
  Keep(r)
  if (z) exit
}

END {
  # The last record was continued past its CR. That CR is data only when the file really ends
  # with it, which gawk alone reports.
  if (cont) Keep(RT == "\r" ? line : substr(line, 1, length(line) - 1))
}
