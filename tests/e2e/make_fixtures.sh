#!/usr/bin/env bash
# Builds the end-to-end fixtures from a known binary with srec_cat, so the
# record formats are a third-party tool's reading, not ours.
#   make_fixtures.sh SREC_CAT FIRMWARE.BIN OUTDIR
set -euo pipefail
srec_cat="$1"; firmware="$2"; out="$3"
mkdir -p "$out"
crlf() { sed 's/\r$//; s/$/\r/'; }
header() {
  printf '; Test file for the simulated radio (model 730).\r\n#M 730 simulated radio\r\n#VER 1.0\r\n'
}
# Intel HEX with extended segment addresses, 16 data bytes a record, at 0x8000.
{ header; printf '#E000000\r\n'; "$srec_cat" "$firmware" -binary -offset 0x8000 -o - -intel -address-length=3 -obs=16 | crlf; } \
  > "$out/730_intel.ruf"
# Motorola S3 records (four-byte addresses) of the same image, ending with the
# S7 termination record (written only with a start address).
{ header; printf '#E000000\r\n'; "$srec_cat" "$firmware" -binary -offset 0x8000 -execution-start-address=0x8000 -o - -motorola -address-length=4 -obs=16 | crlf; } \
  > "$out/730_srec.ruf"
# The same S3 records as srec_cat writes them by default: no execution address,
# so the S5 count record ends the file and no S7-S9 follows.
{ header; printf '#E000000\r\n'; "$srec_cat" "$firmware" -binary -offset 0x8000 -o - -motorola -address-length=4 -obs=16 | crlf; } \
  > "$out/730_srec_count.ruf"
# The image as the radio's flash should hold it afterwards: 1 MiB erased to 0xFF, the firmware at 0x8000.
"$srec_cat" "$firmware" -binary -offset 0x8000 -fill 0xFF 0 0x100000 -o "$out/expected_flash.bin" -binary
# The same flash with one byte changed, for a verify against a radio that differs.
"$srec_cat" "$out/expected_flash.bin" -binary -exclude 0x9000 0x9001 -generate 0x9000 0x9001 -constant 0x5A \
  -o "$out/differing_flash.bin" -binary
# Three records at 0xEFE0..0xF00F: a radio with a 60 KiB flash (61440 bytes)
# refuses the last one with a wrong echo, as a radio refuses a write outside
# its flash.
{ header; printf '#E000000\r\n'; "$srec_cat" "$firmware" -binary -crop 0 48 -offset 0xEFE0 -o - -intel -address-length=3 -obs=16 | crlf; } \
  > "$out/730_edge.ruf"
"$srec_cat" "$firmware" -binary -crop 0 48 -offset 0xEFE0 -fill 0xFF 0 0x100000 -o "$out/edge_flash.bin" -binary
# The same flash with one byte of the last record changed, for a verify that must fail there.
"$srec_cat" "$out/edge_flash.bin" -binary -exclude 0xF004 0xF005 -generate 0xF004 0xF005 -constant 0x5A \
  -o "$out/edge_differing.bin" -binary
