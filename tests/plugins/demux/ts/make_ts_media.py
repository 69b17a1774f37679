#!/usr/bin/env python3
"""Makes the transport-stream test media.

  make_ts_media.py OUTDIR [--big MB]

Generated with ffmpeg: one file per codec pairing the demuxer must handle.
Built from those by rewriting packets (what ffmpeg cannot write): 204- and
208-byte packets, damaged packets and continuity gaps, PMT only on the
one-segment PID, PMT sections whose header is split across packets, H.264
whose sequence parameter set carries no timing, a first picture whose PES
length field wrapped, a PMT listing streams that never come, audio that a
service never sent or stopped sending, and audio muxed behind its pictures
as broadcasters do.
--big writes big.ts of about MB megabytes for the benchmark.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import fixture_ffmpeg  # noqa: E402  (the command every fixture is made with)

SRC_V = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"]
SRC_A = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
ONE = ["-pes_payload_size", "0"]

FFMPEG = {
    "h264_aac": SRC_V + SRC_A + ["-t", "4", "-c:v", "libx264", "-g", "12", "-bf", "2", "-c:a", "aac"] + ONE,
    "mpeg2_mp2": SRC_V + SRC_A + ["-t", "4", "-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2"] + ONE,
    "hevc_ac3": SRC_V + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3",
                         "-c:v", "libx265", "-x265-params", "log-level=none:keyint=12", "-c:a", "ac3",
                         "-ac", "6"] + ONE,
    "mpeg4_mp3": SRC_V + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "4",
                          "-c:v", "mpeg4", "-g", "12", "-c:a", "libmp3lame"] + ONE,
    "h264_eac3_private": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-c:a", "eac3",
                                          "-mpegts_flags", "system_b"] + ONE,
    "h264_latm": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-c:a", "aac",
                                  "-mpegts_flags", "latm"] + ONE,
    "h264_dts": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-c:a", "dca",
                                 "-strict", "-2"] + ONE,
    "m2ts_lpcm": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-c:a", "pcm_bluray",
                                  "-mpegts_m2ts_mode", "1"] + ONE,
    "pts_wrap": SRC_V + SRC_A + ["-t", "4", "-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2",
                                 "-output_ts_offset", "95442"] + ONE,
    "h264_interlaced": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-flags",
                                        "+ildct+ilme", "-x264opts", "interlaced=1", "-c:a", "aac"] + ONE,
    "h264_aac_packed": SRC_V + SRC_A + ["-t", "3", "-c:v", "libx264", "-g", "12", "-c:a", "aac"],
    # No frame rate in the headers (x265 without VUI timing; ffmpeg's MPEG-4
    # Part 2 has no fixed VOP rate): the demuxer probes it from time stamps.
    "hevc_untimed": SRC_V + ["-t", "3", "-c:v", "libx265", "-x265-params",
                             "log-level=none:keyint=12:vui-timing-info=0:vui-hrd-info=0"] + ONE,
    "mpeg4_bframes": SRC_V + ["-t", "3", "-c:v", "mpeg4", "-g", "12", "-bf", "2"] + ONE,
    # A single key frame: nothing between key frames to draw seek targets from.
    "one_key": SRC_V + SRC_A + ["-t", "2", "-c:v", "mpeg2video", "-g", "1000", "-c:a", "mp2"] + ONE,
    # Open GOPs: the pictures that follow a key frame in the file but show
    # before it. A zooming picture spends its bytes unevenly, so that byte
    # estimates land between a key frame and those pictures. One thread: the
    # same bytes on every machine.
    "hevc_open_gop": ["-f", "lavfi", "-i", "mandelbrot=size=128x96:rate=30000/1001", "-t", "6.2",
                      "-c:v", "libx265", "-x265-params",
                      "log-level=none:keyint=48:bframes=4:open-gop=1:pools=1:frame-threads=1"] + ONE,
    # Longer groups with a deeper reorder (6 B-pictures in a pyramid): the
    # key frames after the first show up to a third of a second after they
    # are decoded, longer than the stream's first pictures show.
    "hevc_pyramid": SRC_V + ["-t", "8", "-c:v", "libx265", "-x265-params",
                             "log-level=none:keyint=50:min-keyint=50:bframes=6:b-pyramid=1:open-gop=1:"
                             "scenecut=0:pools=1:frame-threads=1"] + ONE,
    "h264_open_gop": ["-f", "lavfi", "-i", "mandelbrot=size=160x120:rate=25", "-t", "4", "-c:v", "libx264",
                      "-threads", "1", "-x264-params", "keyint=48:bframes=4:open-gop=1"] + ONE,
    # The SPS and PPS before every picture, as some packagers write them
    # (the encoder's headers put before each packet); a key frame is still
    # only an IDR. The broadcast-like one opens its later groups with a
    # non-IDR I picture, and its other pictures carry the SPS too.
    "h264_sps_every": SRC_V + ["-t", "4", "-c:v", "libx264", "-threads", "1", "-g", "12", "-bf", "2",
                               "-flags", "+global_header", "-bsf:v", "dump_extra=freq=all"] + ONE,
    "h264_sps_every_open_gop": ["-f", "lavfi", "-i", "mandelbrot=size=160x120:rate=25", "-t", "4",
                                "-c:v", "libx264", "-threads", "1", "-x264-params",
                                "keyint=24:bframes=3:open-gop=1", "-flags", "+global_header",
                                "-bsf:v", "dump_extra=freq=all"] + ONE,
    # A variable-rate encoder's time base in the SPS timing (1/705,600,000 s
    # ticks): no frame rate the header can give.
    "h264_vfr_timebase": ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=60", "-t", "2", "-c:v", "libx264",
                          "-threads", "1", "-g", "30", "-enc_time_base", "1/705600000",
                          "-fps_mode", "vfr"] + ONE,
    # The encoder's time base of 1/1000 s in the SPS timing without the
    # fixed-rate flag, as x264 writes it for input with millisecond stamps:
    # 1000 frames per second by the header, 25 by the time stamps.
    "h264_ms_timebase": SRC_V + ["-t", "4", "-c:v", "libx264", "-threads", "1", "-g", "25",
                                 "-enc_time_base", "1/1000"] + ONE,
    # Made into long_recording.ts (below).
    "six_seconds": SRC_V + SRC_A + ["-t", "6", "-c:v", "libx264", "-g", "25", "-bf", "2", "-c:a", "aac"] + ONE,
    "mpeg2_open_gop": ["-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-t", "4", "-c:v",
                       "mpeg2video", "-threads", "1", "-g", "24", "-bf", "2"] + ONE,
    # Only unbounded video PES, over several MiB: the end-of-data search bisects it.
    "mpeg2_video_only": ["-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "4",
                         "-c:v", "mpeg2video", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M",
                         "-bufsize", "2M", "-g", "12"],
    # Three audio tracks of different codecs and rates beside the video.
    "three_audio": SRC_V + SRC_A + ["-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100",
                                    "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
                                    "-t", "3", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
                                    "-c:v", "libx264", "-g", "12", "-c:a:0", "aac", "-c:a:1", "mp2",
                                    "-c:a:2", "ac3"] + ONE,
    "multi_program": SRC_V + SRC_A + ["-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30",
                                      "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100",
                                      "-t", "3", "-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a",
                                      "-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2",
                                      "-program", "program_num=1:title=one:st=0:st=1",
                                      "-program", "program_num=2:title=two:st=2:st=3"] + ONE,
    # Audio only: seeks go by the audio.
    "mp2_only": SRC_A + ["-t", "3", "-c:a", "mp2"] + ONE,
    # Two programs, the second starting a second later than the first.
    "two_program_late": SRC_V + SRC_A + ["-itsoffset", "1", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30",
                                         "-itsoffset", "1", "-f", "lavfi", "-i",
                                         "sine=frequency=880:sample_rate=44100",
                                         "-t", "3", "-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a",
                                         "-c:v", "mpeg2video", "-threads", "1", "-g", "12", "-c:a", "mp2",
                                         "-program", "program_num=1:title=one:st=0:st=1",
                                         "-program", "program_num=2:title=two:st=2:st=3"] + ONE,
    # A first picture of noise, over 64 KiB: its PES length does not fit
    # the 16-bit field.
    "big_first_picture": ["-f", "lavfi", "-i",
                          "nullsrc=s=320x240:r=25,geq=lum='if(eq(N\\,0)\\,random(1)*255\\,mod(X+Y+4*N\\,256))'"
                          ":cb=128:cr=128"] + SRC_A + ["-t", "3", "-c:v", "libx264", "-threads", "1", "-qp", "12",
                                                       "-g", "25", "-bf", "0", "-c:a", "aac"] + ONE,
    # Pictures of noise of about 580 KB each, every one a key frame; the
    # audio ends 0.4 s before the pictures.
    "big_intra": ["-f", "lavfi", "-i", "nullsrc=s=800x600:r=4,geq=lum='random(1)*255':cb=128:cr=128",
                  "-f", "lavfi", "-t", "2.4", "-i", "sine=frequency=440:sample_rate=48000"] +
                 ["-t", "3", "-c:v", "mpeg2video", "-threads", "1", "-q:v", "1", "-g", "1", "-c:a", "mp2"] + ONE,
}


def ffmpeg(out, args):
    fixture_ffmpeg.run(args + [out])


def packets(data, size=188):
    return [bytearray(data[i:i + size]) for i in range(0, len(data) - size + 1, size)]


def pid_of(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def set_pid(p, pid):
    p[1] = (p[1] & 0xE0) | (pid >> 8)
    p[2] = pid & 0xFF


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def pmt_pid(pkts):
    """The PMT PID named by the first PAT."""
    for p in pkts:
        if pid_of(p) == 0 and p[1] & 0x40:
            s = p[5:]
            n = ((s[1] & 0x0F) << 8) | s[2]
            entries = s[8:3 + n - 4]
            for i in range(0, len(entries), 4):
                if (entries[i] << 8 | entries[i + 1]) != 0:
                    return ((entries[i + 2] & 0x1F) << 8) | entries[i + 3]
    raise SystemExit("no PAT")


def trailer(src, dst, extra):
    data = open(src, "rb").read()
    with open(dst, "wb") as f:
        for i, p in enumerate(packets(data)):
            f.write(p + bytes((i + k) & 0xFF for k in range(extra)))


def damaged(src, dst):
    """Stray bytes, a packet with transport_error_indicator, dropped video
    packets (continuity gaps) and a cut last packet."""
    pkts = packets(open(src, "rb").read())
    out = bytearray()
    video_seen = 0
    for i, p in enumerate(pkts):
        pid = pid_of(p)
        if pid == 0x100:
            video_seen += 1
            if video_seen in (40, 41, 200):
                continue  # a lost packet: continuity gap
        if i == 300:
            out += b"\x00\x47\x13"  # stray bytes between packets
        if i == 500:
            bad = bytearray(p)
            bad[1] |= 0x80  # transport_error_indicator: the packet is skipped by resync
            out += bad
            continue
        out += p
    out += pkts[-1][:100]
    open(dst, "wb").write(out)


def cc_gaps(src, dst):
    """One packet from inside a picture's PES and one from inside an audio
    PES left out, halfway through: two continuity gaps and nothing else."""
    pkts = packets(open(src, "rb").read())
    video, audio = stream_pids(pkts)
    lost = set()
    for pid in (video, audio):
        half = len(pkts) // 2
        while pid_of(pkts[half]) != pid or pkts[half][1] & 0x40 or pid_of(pkts[half + 1]) != pid \
                or pkts[half + 1][1] & 0x40:
            half += 1
        lost.add(half)
    open(dst, "wb").write(b"".join(p for i, p in enumerate(pkts) if i not in lost))


def onesegment(src, dst):
    pkts = packets(open(src, "rb").read())
    pmt = pmt_pid(pkts)
    with open(dst, "wb") as f:
        for p in pkts:
            if pid_of(p) == 0:
                continue
            if pid_of(p) == pmt:
                set_pid(p, 0x1FC8)
            f.write(p)


def split_sections(src, dst):
    """Every PMT is rewritten as two packets: the first ends after the
    table_id, so the section header continues in the next packet."""
    pkts = packets(open(src, "rb").read())
    pmt = pmt_pid(pkts)
    cc = 0
    out = bytearray()
    for p in pkts:
        if pid_of(p) != pmt:
            out += p
            continue
        sec = p[5:]
        n = ((sec[1] & 0x0F) << 8) | sec[2]
        section = bytes(sec[:3 + n])
        assert crc32(section) == 0
        first = bytearray(b"\x47" + bytes([0x40 | (pmt >> 8), pmt & 0xFF, 0x10 | cc]))
        first += bytes([182]) + b"\xFF" * 182 + section[:1]
        cc = (cc + 1) & 15
        second = bytearray(b"\x47" + bytes([pmt >> 8, pmt & 0xFF, 0x10 | cc]))
        body = section[1:]
        second += body + b"\xFF" * (184 - len(body))
        cc = (cc + 1) & 15
        assert len(first) == 188 and len(second) == 188
        out += first + second
    open(dst, "wb").write(out)


class Bits:
    """The RBSP of a NAL unit as a string of '0' and '1' with a read position."""

    def __init__(self, rbsp):
        self.s = "".join(f"{b:08b}" for b in rbsp)
        self.at = 0

    def u(self, n):
        v = int(self.s[self.at:self.at + n], 2) if n else 0
        self.at += n
        return v

    def ue(self):
        zeros = 0
        while self.s[self.at + zeros] == "0":
            zeros += 1
        self.at += zeros + 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        v = self.ue()
        return (v + 1) // 2 if v & 1 else -(v // 2)


def unescape(nal):
    out, zeros = bytearray(), 0
    for b in nal:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return out


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return out


def sps_without_timing(nal):
    """An H.264 SPS NAL unit with its VUI timing information taken out."""
    r = Bits(unescape(nal[1:]))
    profile = r.u(8)
    r.u(16)
    r.ue()
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135):
        if r.ue() == 3:
            r.u(1)
        r.ue()
        r.ue()
        r.u(1)
        assert r.u(1) == 0, "scaling lists are not expected from x264"
    r.ue()
    poc = r.ue()
    if poc == 0:
        r.ue()
    assert poc != 1, "picture order type 1 is not expected from x264"
    r.ue()
    r.u(1)
    r.ue()
    r.ue()
    if r.u(1) == 0:
        r.u(1)
    r.u(1)
    if r.u(1):
        for _ in range(4):
            r.ue()
    if r.u(1) == 0:
        return nal
    if r.u(1) and r.u(8) == 255:
        r.u(32)
    if r.u(1):
        r.u(1)
    if r.u(1):
        r.u(4)
        if r.u(1):
            r.u(24)
    if r.u(1):
        r.ue()
        r.ue()
    flag = r.at
    if r.u(1) == 0:
        return nal
    bits = r.s[:flag] + "0" + r.s[flag + 1 + 65:]
    # The RBSP's stop bit and trailing zeros come along; realign to bytes.
    bits = bits.rstrip("0")
    bits += "0" * (-len(bits) % 8)
    rbsp = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return nal[:1] + escape(rbsp)


def h264_untimed(dst):
    """H.264 whose SPS has no timing information, in a transport stream."""
    es = dst + ".h264"
    ffmpeg(es, SRC_V + ["-t", "3", "-c:v", "libx264", "-g", "12", "-bf", "0", "-f", "h264"])
    data = open(es, "rb").read()
    starts = [i for i in range(len(data) - 3) if data[i:i + 3] == b"\0\0\1"]
    out = bytearray()
    for n, at in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(data)
        nal = data[at + 3:end]
        trail = len(nal) - len(nal.rstrip(b"\0"))  # the next start code's leading zero
        nal = nal[:len(nal) - trail]
        if nal and nal[0] & 0x1F == 7:
            nal = sps_without_timing(nal)
        out += b"\0\0\1" + nal + b"\0" * trail
    open(es, "wb").write(out)
    ffmpeg(dst, ["-r", "25", "-f", "h264", "-i", es, "-c", "copy"] + ONE)
    os.unlink(es)


def pes_start(p):
    """The PES header that a packet starts, or None."""
    if not p[1] & 0x40 or not p[3] & 0x10:
        return None
    at = 4 + (p[4] + 1 if p[3] & 0x20 else 0)
    q = p[at:]
    return (at, q) if len(q) >= 14 and q[:3] == b"\0\0\1" else None


def pes_pts(q):
    return ((q[9] & 0x0E) << 29) | (q[10] << 22) | ((q[11] & 0xFE) << 14) | (q[12] << 7) | (q[13] >> 1)


def stream_pids(pkts):
    """Video and audio PID, by the stream_id of their first PES."""
    video = audio = None
    for p in pkts:
        h = pes_start(p)
        if h is None:
            continue
        sid = h[1][3]
        if 0xE0 <= sid <= 0xEF and video is None:
            video = pid_of(p)
        if 0xC0 <= sid <= 0xDF and audio is None:
            audio = pid_of(p)
    return video, audio


def renumber(pkts, pid):
    cc = 0
    for p in pkts:
        if pid_of(p) == pid and p[3] & 0x10:
            p[3] = (p[3] & 0xF0) | cc
            cc = (cc + 1) & 15


def wrapped_first_pes(src, out):
    """The first video PES (a key frame of more than 64 KiB) with its length
    field as a muxer whose 16-bit field wrapped writes it: the length modulo
    65536, which lies above the PES header and runs out long before the
    picture does (wrapped_pes_above.ts). Then the same PES padded with zero
    bytes after its last NAL unit so that its PES_packet_length would be
    k x 65536 plus one byte less than its own header: a wrapped length that
    cannot be true. Three files of that: the length field 0 (unbounded, as
    ffmpeg writes it), 2 (as a real capture had it) and the wrapped value."""
    pkts = packets(open(src, "rb").read())
    video, _ = stream_pids(pkts)
    first = next(i for i, p in enumerate(pkts) if pid_of(p) == video and pes_start(p))
    nxt = next(i for i in range(first + 1, len(pkts)) if pid_of(pkts[i]) == video and pkts[i][1] & 0x40)
    last = max(i for i in range(first, nxt) if pid_of(pkts[i]) == video)
    at, q = pes_start(pkts[first])
    header = q[8]
    payload = sum(188 - (4 + (p[4] + 1 if p[3] & 0x20 else 0)) for p in pkts[first:last + 1]
                  if pid_of(p) == video) - 9 - header
    assert payload > 65536, "the first picture must be over 64 KiB"
    wrapped = 3 + header - 1
    length = 3 + header + payload
    original = bytearray(pkts[first])
    pkts[first][at + 4] = (length & 0xFFFF) >> 8
    pkts[first][at + 5] = length & 0xFF
    assert length & 0xFFFF > 3 + header
    open(os.path.join(out, "wrapped_pes_above.ts"), "wb").write(b"".join(pkts))
    pkts[first] = original
    pad = (length // 65536 + 1) * 65536 + wrapped - length
    extra = []
    while pad > 0:
        n = min(pad, 184)
        p = bytearray(b"\x47" + bytes([video >> 8, video & 0xFF, 0x10]))
        if n < 184:
            p[3] |= 0x20
            stuff = 184 - n - 1
            p += bytes([stuff]) + (b"\x00" + b"\xFF" * (stuff - 1) if stuff else b"")
        p += b"\0" * n
        assert len(p) == 188
        extra.append(p)
        pad -= n
    pkts[last + 1:last + 1] = extra
    renumber(pkts, video)
    for name, value in (("wrapped_pes_0.ts", 0), ("wrapped_pes_2.ts", 2), ("wrapped_pes.ts", wrapped)):
        pkts[first][at + 4] = value >> 8
        pkts[first][at + 5] = value & 0xFF
        open(os.path.join(out, name), "wb").write(b"".join(pkts))


def never_sent(src, dst, drop_last=True):
    """A PMT that lists streams which never come, as broadcasters' do: a
    video and an audio stream of PIDs that carry nothing are listed before
    the streams that play, and (DROP_LAST) the last stream is listed while
    its packets are left out. From three_audio.ts what remains plays: a
    video and two audio."""
    pkts = packets(open(src, "rb").read())
    pmt = pmt_pid(pkts)
    # stream_type, PID, no descriptors
    phantoms = bytes([0x1B, 0xE0, 0xF0, 0xF0, 0x00, 0x0F, 0xE0, 0xF1, 0xF0, 0x00])
    dropped = None
    out = bytearray()
    for p in pkts:
        pid = pid_of(p)
        if pid == dropped:
            continue
        if pid == pmt and p[1] & 0x40:
            assert p[4] == 0, "a PMT section starts right after the pointer field"
            sec = p[5:]
            n = ((sec[1] & 0x0F) << 8) | sec[2]
            body = bytearray(sec[:3 + n - 4])
            loop = 12 + (((body[10] & 0x0F) << 8) | body[11])
            entries, at = [], loop
            while at < len(body):
                size = 5 + (((body[at + 3] & 0x0F) << 8) | body[at + 4])
                entries.append(bytes(body[at:at + size]))
                at += size
            if drop_last:
                dropped = ((entries[-1][1] & 0x1F) << 8) | entries[-1][2]
            body = body[:loop] + phantoms + b"".join(entries)
            n = len(body) + 4 - 3
            body[1] = (body[1] & 0xF0) | (n >> 8)
            body[2] = n & 0xFF
            body += crc32(bytes(body)).to_bytes(4, "big")
            q = bytearray(p[:5]) + body
            assert len(q) <= 188
            out += q + b"\xFF" * (188 - len(q))
            continue
        out += p
    open(dst, "wb").write(out)


def short_lengths(src, dst):
    """Every video PES length field 2 and every audio one a byte short of
    its header: lengths that cannot be true, read as unbounded."""
    pkts = packets(open(src, "rb").read())
    video, audio = stream_pids(pkts)
    for p in pkts:
        h = pes_start(p)
        if h and pid_of(p) in (video, audio):
            at, q = h
            value = 2 if pid_of(p) == video else 3 + q[8] - 1
            p[at + 4] = value >> 8
            p[at + 5] = value & 0xFF
    open(dst, "wb").write(b"".join(pkts))


def lengths_run_out(src, dst):
    """Every video PES length field a few bytes above its header, so that
    the length runs out in the PES's first packet and its data goes on
    after it (a length that wrapped)."""
    pkts = packets(open(src, "rb").read())
    video, _ = stream_pids(pkts)
    for p in pkts:
        h = pes_start(p)
        if h and pid_of(p) == video:
            at, q = h
            value = 3 + q[8] + 16
            p[at + 4] = value >> 8
            p[at + 5] = value & 0xFF
    open(dst, "wb").write(b"".join(pkts))


def drop_audio(src, dst, percent):
    """The audio PID's packets from PERCENT of the file on left out: a
    service whose audio stopped, or (0) never came."""
    pkts = packets(open(src, "rb").read())
    _, audio = stream_pids(pkts)
    cut = len(pkts) * percent // 100
    open(dst, "wb").write(b"".join(p for i, p in enumerate(pkts) if i < cut or pid_of(p) != audio))


def late_audio(src, dst, lag_ms=700):
    """Audio muxed LAG_MS behind the pictures it plays with, as broadcast
    muxers send it, and spread through the pictures' PES: each packet is
    placed by a mux time, a picture's packets spread over its frame time,
    an audio packet at its PES's time plus the lag. Each PID keeps the
    order of its packets; the tables go with the pictures."""
    pkts = packets(open(src, "rb").read())
    video, audio = stream_pids(pkts)
    starts = [i for i, p in enumerate(pkts) if pid_of(p) == video and pes_start(p)]
    times = [pes_pts(pes_start(pkts[i])[1]) for i in starts]
    step = times[-1] - times[-2]
    keys = {}
    for n, i in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(pkts)
        own = [k for k in range(i, end) if pid_of(pkts[k]) == video]
        span = (times[n + 1] if n + 1 < len(times) else times[n] + step) - times[n]
        for m, k in enumerate(own):
            keys[k] = times[n] + span * m // len(own)
    main, sound = [], []
    key, audio_key = -1, -1
    for i, p in enumerate(pkts):
        if pid_of(p) == audio:
            h = pes_start(p)
            if h:
                audio_key = pes_pts(h[1]) + lag_ms * 90
            sound.append((audio_key, p))
        else:
            key = keys.get(i, key)
            main.append((key, p))
    out = bytearray()
    a = 0
    for k, p in main:
        while a < len(sound) and sound[a][0] <= k:
            out += sound[a][1]
            a += 1
        out += p
    for _, p in sound[a:]:
        out += p
    open(dst, "wb").write(out)


def set_stamp(b, at, value):
    """Writes a 33-bit PTS or DTS into the five bytes at b[at], keeping the
    prefix bits and the markers."""
    b[at] = (b[at] & 0xF1) | ((value >> 29) & 0x0E)
    b[at + 1] = (value >> 22) & 0xFF
    b[at + 2] = ((value >> 14) & 0xFE) | 1
    b[at + 3] = (value >> 7) & 0xFF
    b[at + 4] = ((value << 1) & 0xFE) | 1


def shift_stamps(p, shift):
    """Moves the PCR, PTS and DTS of packet P SHIFT ticks on (modulo 2^33)."""
    if p[3] & 0x20 and p[4] >= 7 and p[5] & 0x10:
        base = (p[6] << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7)
        base = (base + shift) & ((1 << 33) - 1)
        p[6], p[7], p[8], p[9] = (base >> 25) & 0xFF, (base >> 17) & 0xFF, (base >> 9) & 0xFF, (base >> 1) & 0xFF
        p[10] = (p[10] & 0x7F) | ((base & 1) << 7)
    h = pes_start(p)
    if h is None:
        return
    at, q = h
    flags = q[7] >> 6
    if flags & 2:
        set_stamp(p, at + 9, (pes_pts(q) + shift) & ((1 << 33) - 1))
    if flags == 3:
        set_stamp(p, at + 14, (pes_pts(q[5:]) + shift) & ((1 << 33) - 1))


def long_recording(src, dst):
    """A recording that runs past 2^32 ticks (13 h 15 min) from its first
    time stamp, with most of it cut out: the second third of the packets is
    stamped 2^31 ticks later, the last third 2^32 ticks later (PTS, DTS and
    PCR; modulo 2^33 as the clock wraps). Each cut is shorter than half the
    clock, as a reading of the stamps in order needs; the middle third
    shows that the stamps run on rather than wrap back."""
    pkts = packets(open(src, "rb").read())
    third = len(pkts) // 3
    for i, p in enumerate(pkts):
        shift = 0 if i < third else (1 << 31) if i < 2 * third else (1 << 32)
        if shift:
            shift_stamps(p, shift)
    open(dst, "wb").write(b"".join(pkts))


def looped(src, dst, times):
    """SRC played TIMES times in a row, each time stamped on from where the
    one before ended, as a longer recording of the same clip."""
    pkts = packets(open(src, "rb").read())
    stamps = [pes_pts(h[1]) for h in map(pes_start, pkts) if h and h[1][7] & 0x80]
    span = max(stamps) - min(stamps) + 3600
    out = []
    for n in range(times):
        for p in pkts:
            q = bytearray(p)
            shift_stamps(q, n * span)
            out.append(q)
    open(dst, "wb").write(b"".join(out))


def head_stray(src, dst):
    """Three stray bytes after the tables and the first picture's first
    packets, before any audio: reading loses the packets' grid there."""
    pkts = packets(open(src, "rb").read())
    open(dst, "wb").write(b"".join(pkts[:6]) + b"\x00\x47\x13" + b"".join(pkts[6:]))


def head_false_start(src, dst):
    """Before the first picture, a video packet whose adaptation field is
    longer than the packet, and in it what looks like a packet that starts a
    picture stamped a second before the first: a reader that steps a byte on
    past the broken packet and looks for the next sync byte meets it, one
    that keeps to the packets' grid never does."""
    pkts = packets(open(src, "rb").read())
    video, _ = stream_pids(pkts)
    first = next(i for i, p in enumerate(pkts) if pid_of(p) == video and pes_start(p))
    fake = bytearray([0x47, 0x40 | (video >> 8), video & 0xFF, 0x10, 0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5,
                      0x21, 0, 1, 0, 1])
    set_stamp(fake, 13, pes_pts(pes_start(pkts[first])[1]) - 90000)
    broken = bytearray([0x47, video >> 8, video & 0xFF, 0x30, 200]) + b"\xFF" * 15 + fake
    broken += b"\xFF" * (188 - len(broken))
    open(dst, "wb").write(b"".join(pkts[:first]) + broken + b"".join(pkts[first:]))


def section_packet(pid, section, cc):
    """A packet of PID that starts and holds the whole SECTION (its CRC
    recomputed), padded with 0xFF."""
    body = bytes(section[:-4])
    length = len(body) + 4 - 3
    body = body[:1] + bytes([(body[1] & 0xF0) | (length >> 8), length & 0xFF]) + body[3:]
    body += crc32(body).to_bytes(4, "big")
    p = bytes([0x47, 0x40 | (pid >> 8), pid & 0xFF, 0x10 | cc, 0]) + body
    return bytearray(p + b"\xFF" * (188 - len(p)))


def pmt_adds_video(src, dst, insert=True):
    """A program that starts as audio only: a PMT of version N listing the
    audio alone comes one packet before the first of the file's own PMTs,
    which all get version N + 1 and list the video too. Without INSERT the
    audio-only table takes the first one's place: the next version comes
    with the next round of tables, after those of the other programs."""
    pkts = packets(open(src, "rb").read())
    pmt = pmt_pid(pkts)
    video, _ = stream_pids(pkts)
    out = []
    first = True
    for p in pkts:
        if pid_of(p) == pmt and p[1] & 0x40:
            s = p[5:]
            n = ((s[1] & 0x0F) << 8) | s[2]
            sec = bytearray(s[:3 + n])
            version = (sec[5] >> 1) & 31
            if first:
                first = False
                loop = 12 + (((sec[10] & 0x0F) << 8) | sec[11])
                entries, at = bytearray(), loop
                while at < len(sec) - 4:
                    es_len = ((sec[at + 3] & 0x0F) << 8) | sec[at + 4]
                    if ((sec[at + 1] & 0x1F) << 8 | sec[at + 2]) != video:
                        entries += sec[at:at + 5 + es_len]
                    at += 5 + es_len
                out.append(section_packet(pmt, sec[:loop] + entries + sec[-4:], 0))
                if not insert:
                    continue
            sec[5] = (sec[5] & 0xC1) | (((version + 1) & 31) << 1)
            p = section_packet(pmt, sec, 0)
        out.append(p)
    renumber(out, pmt)
    open(dst, "wb").write(b"".join(out))


def pmt_drops(src, dst, kind, share=0.5):
    """A program that loses a stream: at the first PES start of the stream of
    KIND ("video" or "audio") from SHARE of the file on, a PMT of the next
    version lists the program without it; the stream's packets stop there
    and every later PMT is of that version. The stream's PES packets before
    the cut are whole."""
    pkts = packets(open(src, "rb").read())
    pmt = pmt_pid(pkts)
    video, audio = stream_pids(pkts)
    gone = video if kind == "video" else audio
    cut = next(i for i, p in enumerate(pkts) if i >= int(len(pkts) * share) and pid_of(p) == gone and pes_start(p))
    dropped = None
    out = []
    for i, p in enumerate(pkts):
        if i >= cut and pid_of(p) == gone:
            continue
        if pid_of(p) == pmt and p[1] & 0x40:
            s = p[5:]
            n = ((s[1] & 0x0F) << 8) | s[2]
            sec = bytearray(s[:3 + n])
            if dropped is None:
                loop = 12 + (((sec[10] & 0x0F) << 8) | sec[11])
                entries, at = bytearray(), loop
                while at < len(sec) - 4:
                    es_len = ((sec[at + 3] & 0x0F) << 8) | sec[at + 4]
                    if ((sec[at + 1] & 0x1F) << 8 | sec[at + 2]) != gone:
                        entries += sec[at:at + 5 + es_len]
                    at += 5 + es_len
                dropped = sec[:loop] + entries + sec[-4:]
                version = (sec[5] >> 1) & 31
                dropped[5] = (sec[5] & 0xC1) | (((version + 1) & 31) << 1)
            if i >= cut:
                p = section_packet(pmt, dropped, 0)
        if i == cut:
            out.append(section_packet(pmt, dropped, 0))
        out.append(p)
    renumber(out, pmt)
    open(dst, "wb").write(b"".join(out))


def far_end_stamp(src, dst):
    """The last video PES stamped far off (0.75 x 2^33 ticks, some 20 hours,
    after the first time stamp), as a splice of another clock leaves it: a
    stamp from the middle of the file does not lie between the first and it,
    so it is not the end of a long recording."""
    pkts = packets(open(src, "rb").read())
    video, _ = stream_pids(pkts)
    starts = [i for i, p in enumerate(pkts) if pid_of(p) == video and pes_start(p)]
    first = pes_pts(pes_start(pkts[starts[0]])[1])
    at, q = pes_start(pkts[starts[-1]])
    far = (first + (3 << 31)) & ((1 << 33) - 1)
    flags = q[7] >> 6
    if flags == 3:
        set_stamp(pkts[starts[-1]], at + 14, (far - (pes_pts(q) - pes_pts(q[5:]))) & ((1 << 33) - 1))
    set_stamp(pkts[starts[-1]], at + 9, far)
    open(dst, "wb").write(b"".join(pkts))


# The fuzz target's input cap, and what the packet-size probe needs to read.
SEED_CAP = 20480
SEED_MIN = 19200


def fit_seed(path, packet):
    """Cuts a seed to as many whole packets as the fuzz target's cap holds."""
    data = open(path, "rb").read()
    open(path, "wb").write(data[:SEED_CAP // packet * packet])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if "--big" in sys.argv:
        mb = int(sys.argv[sys.argv.index("--big") + 1])
        seconds = max(4, mb * 8 // 40)  # about 40 Mbit/s
        ffmpeg(os.path.join(out, "big.ts"), SRC_V[:3] + ["testsrc=size=1280x720:rate=25"] + SRC_A +
               ["-t", str(seconds), "-c:v", "mpeg2video", "-b:v", "40M", "-minrate", "40M",
                "-maxrate", "40M", "-bufsize", "8M", "-g", "12", "-c:a", "mp2"])
        return
    for name, args in FFMPEG.items():
        ffmpeg(os.path.join(out, name + ".ts"), args)
    # Small seeds for the mutation test, each within the fuzz target's 20 KiB
    # input cap and above the 19,200 bytes that the packet-size probe reads:
    # a second and a half of video cut to whole packets.
    seeds = os.path.join(out, "seeds")
    # Seeds an earlier version of this maker left would be fed to the fuzz target too.
    shutil.rmtree(seeds, ignore_errors=True)
    os.makedirs(seeds, exist_ok=True)
    ffmpeg(os.path.join(seeds, "mpeg2_mp2.ts"),
           ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
            "sine=sample_rate=16000", "-t", "1.5", "-c:v", "mpeg2video", "-g", "5", "-c:a", "mp2",
            "-b:a", "32k"] + ONE)
    ffmpeg(os.path.join(seeds, "h264_aac.ts"),
           ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
            "sine=sample_rate=16000", "-t", "1.5", "-c:v", "libx264", "-g", "5", "-c:a", "aac",
            "-b:a", "24k"] + ONE)
    ffmpeg(os.path.join(seeds, "hevc_ac3.ts"),
           ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
            "sine=sample_rate=48000", "-t", "1.5", "-c:v", "libx265", "-x265-params",
            "log-level=none:keyint=5", "-c:a", "ac3", "-b:a", "64k"] + ONE)
    trailer(os.path.join(seeds, "mpeg2_mp2.ts"), os.path.join(seeds, "packets204.ts"), 16)
    onesegment(os.path.join(seeds, "h264_aac.ts"), os.path.join(seeds, "onesegment.ts"))
    short_lengths(os.path.join(seeds, "h264_aac.ts"), os.path.join(seeds, "short_lengths.ts"))
    lengths_run_out(os.path.join(seeds, "mpeg2_mp2.ts"), os.path.join(seeds, "lengths_run_out.ts"))
    never_sent(os.path.join(seeds, "h264_aac.ts"), os.path.join(seeds, "never_sent.ts"), drop_last=False)
    pmt_adds_video(os.path.join(seeds, "h264_aac.ts"), os.path.join(seeds, "pmt_adds_video.ts"))
    for name in ("mpeg2_mp2.ts", "h264_aac.ts", "hevc_ac3.ts", "onesegment.ts", "packets204.ts",
                 "short_lengths.ts", "lengths_run_out.ts", "never_sent.ts", "pmt_adds_video.ts"):
        fit_seed(os.path.join(seeds, name), 204 if name == "packets204.ts" else 188)
    # a PMT version that drops the video late in what a seed holds
    pmt_drops(os.path.join(seeds, "h264_aac.ts"), os.path.join(seeds, "pmt_drops_video.ts"), "video", 0.85)
    for name in sorted(os.listdir(seeds)):
        size = os.path.getsize(os.path.join(seeds, name))
        if not SEED_MIN <= size <= SEED_CAP:
            raise SystemExit(f"seed {name} has {size} bytes, not within {SEED_MIN}..{SEED_CAP}")
    base = os.path.join(out, "mpeg2_mp2.ts")
    trailer(base, os.path.join(out, "packets204.ts"), 16)
    trailer(base, os.path.join(out, "packets208.ts"), 20)
    damaged(base, os.path.join(out, "damaged.ts"))
    cc_gaps(base, os.path.join(out, "cc_gaps.ts"))
    onesegment(base, os.path.join(out, "onesegment.ts"))
    split_sections(base, os.path.join(out, "split_sections.ts"))
    h264_untimed(os.path.join(out, "h264_untimed.ts"))
    wrapped_first_pes(os.path.join(out, "big_first_picture.ts"), out)
    never_sent(os.path.join(out, "three_audio.ts"), os.path.join(out, "never_sent.ts"))
    never_sent(os.path.join(out, "mpeg2_video_only.ts"), os.path.join(out, "video_only_never_sent.ts"),
               drop_last=False)
    drop_audio(os.path.join(out, "h264_aac.ts"), os.path.join(out, "audio_never.ts"), 0)
    drop_audio(os.path.join(out, "h264_aac.ts"), os.path.join(out, "audio_stops.ts"), 40)
    late_audio(os.path.join(out, "big_intra.ts"), os.path.join(out, "late_audio.ts"))
    long_recording(os.path.join(out, "six_seconds.ts"), os.path.join(out, "long_recording.ts"))
    pmt_adds_video(os.path.join(out, "h264_aac.ts"), os.path.join(out, "pmt_adds_video.ts"))
    far_end_stamp(os.path.join(out, "h264_aac.ts"), os.path.join(out, "far_end_stamp.ts"))
    # Longer than the 512 KiB the end walk reads at most before it looks
    # at what it found.
    looped(os.path.join(out, "h264_aac.ts"), os.path.join(out, "looped.ts"), 8)
    head_stray(os.path.join(out, "h264_aac.ts"), os.path.join(out, "head_stray.ts"))
    head_false_start(os.path.join(out, "h264_aac.ts"), os.path.join(out, "head_false_start.ts"))
    pmt_drops(os.path.join(out, "h264_aac.ts"), os.path.join(out, "pmt_drops_video.ts"), "video")
    pmt_drops(os.path.join(out, "h264_aac.ts"), os.path.join(out, "pmt_drops_audio.ts"), "audio")
    # The first of three audio tracks, the one selected at open: the program
    # keeps the kinds it had.
    pmt_drops(os.path.join(out, "three_audio.ts"), os.path.join(out, "pmt_drops_selected_audio.ts"), "audio")
    pmt_adds_video(os.path.join(out, "multi_program.ts"), os.path.join(out, "program_gains_video.ts"),
                   insert=False)
    # The two-view file has a script of its own.
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "make_two_view.py"), out], check=True)


if __name__ == "__main__":
    main()
