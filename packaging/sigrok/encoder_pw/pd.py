##
## Protocol decoder for the encoder set-up tool's pulse-width frames.
##

import sigrokdecode as srd

class SamplerateError(Exception):
    pass

KINDS = {
    0x80: 'Write word',
    0xA0: 'Write byte',
    0xC0: 'Read word',
    0xE0: 'Read byte',
}
QUERY_CELLS = 24
WRITE_CELLS = 40
LEADIN_SLOTS = 42
CAPTURE_SAMPLES = 400
TOLERANCE = 0.15           # of a phase's nominal length
LEADIN_ATTEMPT_SLOTS = 12.5  # a shorter low run is no attempt at a frame

(A_FRAME, A_LEADIN, A_BIT, A_KIND, A_ADDRESS, A_DATA, A_STOP,
 A_REPLY_START, A_REPLY_BIT, A_REPLY, A_WARNING) = range(11)

class Decoder(srd.Decoder):
    api_version = 3
    id = 'encoder_pw'
    name = 'Encoder PW'
    longname = 'Encoder pulse-width frames'
    desc = 'Queries, writes and replies of pulse-width programmable encoders.'
    license = 'unknown'
    inputs = ['logic']
    outputs = []
    tags = ['Embedded/industrial']
    channels = (
        {'id': 'do', 'name': 'DO', 'desc': 'Frames from the interface (DO)'},
    )
    optional_channels = (
        {'id': 'di', 'name': 'DI', 'desc': 'Replies from the encoder (DI)'},
    )
    options = (
        {'id': 'clock', 'desc': 'Line clock (Hz)', 'default': 32017},
    )
    annotations = (
        ('frame', 'Frame'),
        ('lead-in', 'Lead-in'),
        ('bit', 'Bit'),
        ('kind', 'Kind'),
        ('address', 'Address'),
        ('data', 'Data'),
        ('stop', 'Stop slot'),
        ('reply-start', 'Reply start'),
        ('reply-bit', 'Reply bit'),
        ('reply', 'Reply'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('frames', 'Frames', (A_FRAME, A_LEADIN, A_STOP)),
        ('bits', 'Bits', (A_BIT,)),
        ('fields', 'Fields', (A_KIND, A_ADDRESS, A_DATA)),
        ('reply-bits', 'Reply bits', (A_REPLY_START, A_REPLY_BIT)),
        ('replies', 'Replies', (A_REPLY,)),
        ('warnings', 'Warnings', (A_WARNING,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.state = 'idle'
        self.bits = []          # (start, end, bit) of the frame's cells
        self.di_edges = []      # (samplenum, level) of DI since the frame began
        self.di_level = 1
        self.reply = None       # (capture start, capture end, command) while one is awaited
        self.has_di = False

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def put_ann(self, ss, es, cls, texts):
        self.put(int(ss), int(max(es, ss + 1)), self.out_ann, [cls, texts])

    def warn(self, ss, es, text):
        self.put_ann(ss, es, A_WARNING, [text, 'Warning'])

    def us(self, samples):
        return samples * 1e6 / self.samplerate

    def near(self, length, slots):
        nominal = slots * self.slot
        return abs(length - nominal) <= nominal * TOLERANCE

    # --- Frames on DO -----------------------------------------------------------------

    def do_edge(self, level):
        now = self.samplenum
        if self.state == 'idle':
            if level == 0:
                self.state = 'lead-in'
                self.frame_start = now
            return
        if self.state == 'lead-in':
            if level == 0:
                return
            length = now - self.frame_start
            if abs(length - LEADIN_SLOTS * self.slot) <= self.slot / 2:
                self.put_ann(self.frame_start, now, A_LEADIN, ['Lead-in', 'L'])
                self.state = 'cells'
                self.bits = []
                if self.reply is None:
                    self.di_edges = []
                self.rise = now
                self.fall = None
            else:
                self.state = 'idle'
                if length >= LEADIN_ATTEMPT_SLOTS * self.slot:
                    self.warn(self.frame_start, now, 'Lead-in of %.0f us, not %.0f us'
                              % (self.us(length), self.us(LEADIN_SLOTS * self.slot)))
            return
        # In the cells: a falling edge ends a cell's high phase, a rising one its low phase.
        if level == 0:
            self.fall = now
            return
        if self.fall is None:
            return
        high, low = self.fall - self.rise, now - self.fall
        if self.near(high, 1) and self.near(low, 2):
            bit = 0
        elif self.near(high, 2) and self.near(low, 1):
            bit = 1
        else:
            self.warn(self.rise, now, 'Cell %d of %.0f us high, %.0f us low: no bit'
                      % (len(self.bits) + 1, self.us(high), self.us(low)))
            self.state = 'idle'
            return
        self.put_ann(self.rise, now, A_BIT, [str(bit)])
        self.bits.append((self.rise, now, bit))
        self.rise, self.fall = now, None

    def field(self, first, count):
        value = 0
        for _, _, bit in self.bits[first:first + count]:
            value = value << 1 | bit
        return value, self.bits[first][0], self.bits[first + count - 1][1]

    def frame_end(self, stuck_low):
        self.state = 'idle'
        cells = len(self.bits)
        end = self.rise + self.slot
        if stuck_low:
            self.warn(self.rise, self.samplenum, 'Frame cut short: line low after %d cells' % cells)
            return
        if cells not in (QUERY_CELLS, WRITE_CELLS):
            self.warn(self.frame_start, end, 'Frame of %d cells: cut short or too long '
                      '(a query has %d, a write %d)' % (cells, QUERY_CELLS, WRITE_CELLS))
            return
        query = cells == QUERY_CELLS
        command, ss, es = self.field(0, 8)
        kind = KINDS.get(command)
        self.put_ann(ss, es, A_KIND, ['%s (%02X)' % (kind or 'Command', command), '%02X' % command])
        address, ss, es = self.field(8, 16)
        self.put_ann(ss, es, A_ADDRESS, ['Address %04X' % address, '%04X' % address])
        data = None
        if not query:
            data, ss, es = self.field(24, 16)
            self.put_ann(ss, es, A_DATA, ['Data %04X' % data, '%04X' % data])
        self.put_ann(self.rise, end, A_STOP, ['Stop', 'S'])
        texts = ['Query %02X %04X' % (command, address)] if query else \
            ['Write %02X %04X %04X' % (command, address, data)]
        self.put_ann(self.frame_start, end, A_FRAME, texts + [texts[0].split()[0]])
        # A field out of place: a command no kind has, a kind in the wrong frame, a byte write
        # with a high byte.
        if kind is None:
            self.warn(self.bits[0][0], self.bits[7][1], 'Command %02X is no kind '
                      '(80, A0, C0, E0)' % command)
        elif query != (command in (0xC0, 0xE0)):
            self.warn(self.bits[0][0], self.bits[7][1], '%s command in a %s frame'
                      % (kind, 'query' if query else 'write'))
        elif command == 0xA0 and data > 0xFF:
            self.warn(self.bits[24][0], self.bits[39][1], 'Byte write with high byte %02X' % (data >> 8))
        if query and self.has_di:
            self.reply = (end, end + CAPTURE_SAMPLES * self.period, command)

    # --- Replies on DI ----------------------------------------------------------------

    def di_samples(self, start):
        # DI as the interface samples it, in the middle of each period of the capture.
        samples = []
        level = self.di_before
        edges = self.di_edges
        i = 0
        for k in range(CAPTURE_SAMPLES):
            t = start + (k + 0.5) * self.period
            while i < len(edges) and edges[i][0] <= t:
                level = edges[i][1]
                i += 1
            samples.append(level)
        return samples

    def decode_reply(self):
        start, end, command = self.reply
        self.reply = None
        samples = self.di_samples(start)
        at = lambda k: start + k * self.period
        waiting, end_seen, error = True, False, None
        high = low = 0
        previous = 0
        bits = []
        cell_start = 0
        for k, level in enumerate(samples):
            if level != previous and level == 1:
                if waiting:
                    waiting = False
                    if 1 <= low <= 7:
                        self.put_ann(at(0), at(k), A_REPLY_START, ['Reply start', 'R'])
                    elif error is None:
                        error = (at(0), at(k), 'Reply start after %d low samples (1 to 7)' % low)
                elif error is None:
                    if 3 <= high <= 7 and 8 <= low <= 16:
                        bit = 0
                    elif 8 <= high <= 16 and 3 <= low <= 7:
                        bit = 1
                    else:
                        bit = None
                        error = (at(cell_start), at(k), 'Reply cell %d of %d samples high, %d low'
                                 % (len(bits) + 1, high, low))
                    if bit is not None:
                        self.put_ann(at(cell_start), at(k), A_REPLY_BIT, [str(bit)])
                        bits.append(bit)
                high = low = 0
                cell_start = k
            if level:
                high += 1
            else:
                low += 1
            previous = level
            if len(bits) >= 16 and high > 24:
                end_seen = True
            if len(bits) < 16 and high > 40 and error is None:
                error = (at(cell_start), at(k), 'Reply stuck high after %d cells' % len(bits))
        if error is None and not end_seen:
            error = (at(0), at(CAPTURE_SAMPLES), 'Reply without its final high (%d cells)' % len(bits))
        if error is not None:
            self.warn(*error)
            return
        word = 0
        for bit in bits[:16]:
            word = word << 1 | bit
        value = word & 0xFF if command == 0xE0 else word
        text = ('%02X' if command == 0xE0 else '%04X') % value
        self.put_ann(at(0), at(CAPTURE_SAMPLES), A_REPLY, ['Reply ' + text, text])

    # --- The loop -----------------------------------------------------------------------

    def decode(self):
        if not self.samplerate:
            raise SamplerateError('Cannot decode without samplerate.')
        self.period = self.samplerate / float(self.options['clock'])
        self.slot = 8 * self.period
        self.di_before = 1
        # An unassigned optional channel reads neither 0 nor 1 (has_channel() is not used: its
        # result loses a reference in some libsigrokdecode builds).
        (do, di) = self.wait()
        has_di = self.has_di = di in (0, 1)
        self.di_before = di
        while True:
            conditions = [{0: 'e'}]
            if has_di:
                conditions.append({1: 'e'})
            deadline = None
            if self.state == 'cells':
                last = self.rise if self.fall is None else self.fall
                deadline = last + 3 * self.slot
            if self.reply is not None:
                deadline = self.reply[1] if deadline is None else min(deadline, self.reply[1])
            if deadline is not None:
                conditions.append({'skip': max(1, int(deadline - self.samplenum) + 1)})
            # Which condition matched follows from the levels (self.matched is not used: its
            # booleans lose references in some libsigrokdecode builds).
            previous_do, previous_di = do, di
            (do, di) = self.wait(conditions)
            if has_di and di != previous_di:
                if self.state == 'cells' or self.reply is not None:
                    self.di_edges.append((self.samplenum, di))
                else:
                    self.di_before = di
            if do != previous_do:
                self.do_edge(do)
            if self.state == 'cells':
                last = self.rise if self.fall is None else self.fall
                if self.samplenum >= last + 3 * self.slot:
                    self.frame_end(stuck_low=self.fall is not None)
            if self.reply is not None and self.samplenum >= self.reply[1]:
                self.decode_reply()
                self.di_before = di
                self.di_edges = []
