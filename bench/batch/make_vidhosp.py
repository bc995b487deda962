#!/usr/bin/env python3
"""Writes a VID-HOSP file of N made-up 85-character records (CR LF), with
random stay numbers of which about 1% repeat an earlier one."""
import random
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_vidhosp.py RECORDS OUTPUT")
    count = int(sys.argv[1])
    rng = random.Random(20061005)
    billing = ["0A10100010000012345000000000000000110000000",
               "1L13000020000004200000001500000000570000150",
               "CR30310120000100000000000000000000990000000"]
    stays = []
    with open(sys.argv[2], "wb", buffering=1 << 20) as out:
        chunk = []
        for i in range(count):
            if stays and rng.random() < 0.01:
                stay = stays[rng.randrange(len(stays))]
            else:
                stay = "H%018d " % rng.getrandbits(59)
                if len(stays) < 100000:
                    stays.append(stay)
                else:
                    stays[rng.randrange(100000)] = stay
            sex = rng.choice("12")
            nir = sex + "%012d" % rng.getrandbits(39)
            birth = "%02d%02d%04d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(1920, 2020))
            chunk.append(nir[:13] + birth + sex + stay[:20] + billing[i % 3] + "\r\n")
            if len(chunk) == 10000:
                out.write("".join(chunk).encode("ascii"))
                chunk.clear()
        out.write("".join(chunk).encode("ascii"))


if __name__ == "__main__":
    main()
