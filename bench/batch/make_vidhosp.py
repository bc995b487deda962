#!/usr/bin/env python3
"""Writes a VID-HOSP file of N made-up records, as varied as a hospital's:
stay numbers of several shapes (numeric with leading zeros, prefixed by a
year or a site, left-aligned with trailing spaces), about 2% of them
repeating one seen anywhere earlier in the file, about 4% of records in
error (a letter in the social-security number, an impossible date, a wrong
sex, a billing field not numeric, a record too short or too long), a few
blank lines, and lines ended by CR LF or, one in eight, by LF alone."""
import random
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_vidhosp.py RECORDS OUTPUT")
    count = int(sys.argv[1])
    rng = random.Random(20061005)
    billing = ["0A10100010000012345000000000000000110000000",
               "1L13000020000004200000001500000000570000150",
               "CR30310120000100000000000000000000990000000",
               "1110110010000000100000000020000000003000000"]
    sites = ["750100042", "130783293", "690781810", "330781196", "590780193"]

    def stay_number():
        shape = rng.randrange(4)
        if shape == 0:
            return "%020d" % rng.getrandbits(40)
        if shape == 1:
            return "%d%012d" % (rng.randint(2015, 2024), rng.getrandbits(36)) + " " * 4
        if shape == 2:
            return (rng.choice(sites) + "%07d" % rng.getrandbits(23)).ljust(20)
        return ("SEJ%d" % rng.getrandbits(30)).ljust(20)

    stays = []
    with open(sys.argv[2], "wb", buffering=1 << 20) as out:
        chunk = []
        for i in range(count):
            roll = rng.random()
            if roll < 0.0005:
                chunk.append("\r\n")
                continue
            if stays and roll < 0.02:
                stay = stays[rng.randrange(len(stays))]
            else:
                stay = stay_number()
                if len(stays) < 200000:
                    stays.append(stay)
                else:
                    stays[rng.randrange(200000)] = stay
            sex = rng.choice("12")
            nir = rng.choice("12782") + "%012d" % rng.getrandbits(39)
            birth = "%02d%02d%04d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(1920, 2024))
            record = nir[:13] + birth + sex + stay + billing[i & 3]
            fault = rng.random()
            if fault < 0.04:
                kind = rng.randrange(6)
                if kind == 0:
                    record = record[:4] + "A" + record[5:]
                elif kind == 1:
                    record = record[:13] + "3102" + record[17:]
                elif kind == 2:
                    record = record[:21] + "3" + record[22:]
                elif kind == 3:
                    record = record[:60] + "x" + record[61:]
                elif kind == 4:
                    record = record[:rng.randint(43, 84)]
                else:
                    record = record + "0" * rng.randint(1, 30)
            chunk.append(record + ("\n" if rng.random() < 0.125 else "\r\n"))
            if len(chunk) == 10000:
                out.write("".join(chunk).encode("ascii"))
                chunk.clear()
        out.write("".join(chunk).encode("ascii"))


if __name__ == "__main__":
    main()
