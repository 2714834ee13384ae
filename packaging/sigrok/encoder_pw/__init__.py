##
## Protocol decoder for the pulse-width frames of programmable incremental encoders,
## as the encoder set-up tool sends them (libsigrokdecode's decoder API 3).
##

'''
The encoder set-up tool talks to its pulse-width encoders with frames on one line
(the interface's DO): the line idles high, goes low for a lead-in of 42 slots,
then carries one cell of three slots per bit (a 0 is one slot high and two low,
a 1 two high and one low), then a stop slot high. A query has 24 cells (command
byte, address word), a write 40 (command byte, address word, data word), each
field most significant bit first. The command's top three bits give the kind:
80 write word, A0 write byte, C0 read word, E0 read byte; the other bits are 0.

The encoder answers a query on DI right after the stop slot, sampled by the
interface once per clock period for 400 periods: 1 to 7 samples low, then 16
cells of a high and a low phase (3 to 7 samples short, 8 to 16 long; a long high
is a 1), then high for more than 24 samples.

A slot is eight periods of the line clock (default 32,017 Hz: 249.9 us).
'''

from .pd import Decoder
