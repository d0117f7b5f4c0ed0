"""The Python module: pages from the printer, as NumPy arrays of gray or bool
pixels and as PIL images, give their blocks and restore the file byte for
byte; lost pages are rebuilt or named; errors come as exceptions; in a
directory the files are restored as the program restores them.

Needs ZORBEL_BIN (the build folder, for zorbel-print) and the module on
PYTHONPATH, as CTest sets them.
"""
import concurrent.futures
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import unittest
import zlib

import numpy as np
from PIL import Image

import zorbel

BIN = os.environ.get("ZORBEL_BIN", "build")


def printed(work, name, data, *options):
    """The pages zorbel-print makes of `data` (carried as `name`), as PIL images."""
    here = tempfile.mkdtemp(dir=work)
    source = os.path.join(here, "source.bin")
    with open(source, "wb") as f:
        f.write(data)
    prefix = os.path.join(here, "page")
    subprocess.run([os.path.join(BIN, "zorbel-print"), "--dpi", "200", "--format", "pbm", "--no-label",
                    "--name", name, "--out", prefix, *options, source],
                   check=True, stdout=subprocess.DEVNULL)
    pages = []
    k = 1
    while os.path.exists(f"{prefix}-{k}.pbm"):
        with Image.open(f"{prefix}-{k}.pbm") as im:
            pages.append(im.copy())
        k += 1
    return pages


def setUpModule():
    global WORK, DATA, WITH_RECOVERY, PLAIN, SMALL
    WORK = tempfile.mkdtemp(prefix="zorbel-python-")
    DATA = random.Random(21).randbytes(30000)
    WITH_RECOVERY = printed(WORK, "DATA.BIN", DATA)  # the default: recovery blocks after the data blocks
    PLAIN = printed(WORK, "DATA.BIN", DATA, "--recovery", "0")
    SMALL = printed(WORK, "LONGNAME.TXT", b"a small file\n", "--recovery", "0")
    assert len(WITH_RECOVERY) >= 3 and len(PLAIN) >= 2 and len(SMALL) == 1


def tearDownModule():
    shutil.rmtree(WORK)


def bools(image):
    return np.asarray(image)  # mode "1": True is paper


def gray(image):
    return np.where(np.asarray(image), 255, 0).astype(np.uint8)


class ReadPage(unittest.TestCase):
    def test_the_blocks_of_the_pages_are_the_pieces_of_the_file(self):
        found = [b for page in PLAIN for b in zorbel.read_page(bools(page))]
        total = found[0].total
        self.assertEqual(sorted(b.number for b in found), list(range(1, total + 1)))
        for b in found:
            self.assertTrue(b.accepted)
            self.assertEqual(b.result, 0)
            self.assertEqual((b.filename, b.kind, b.total, b.size, b.identity),
                             ("DATA.BIN", "data", total, len(DATA), zlib.crc32(DATA)))
        joined = b"".join(b.payload for b in sorted(found, key=lambda b: b.number))
        self.assertEqual(joined, DATA)

    def test_recovery_blocks_come_after_the_data_blocks(self):
        found = [b for page in WITH_RECOVERY for b in zorbel.read_page(bools(page))]
        data = [b for b in found if b.kind == "data"]
        recovery = [b for b in found if b.kind == "recovery"]
        self.assertTrue(recovery)
        self.assertEqual(len(data) + len(recovery), len(found))
        self.assertEqual(sorted(b.number for b in data), list(range(1, data[0].total + 1)))
        self.assertLess(found.index(data[-1]), found.index(recovery[0]))

    def test_a_page_is_a_sequence_of_its_blocks(self):
        page = zorbel.read_page(bools(PLAIN[0]))
        self.assertTrue(page.usable)
        self.assertGreater(len(page), 1)
        self.assertEqual([b.number for b in page], [b.number for b in page.blocks])
        self.assertEqual(page[-1].number, page.blocks[len(page) - 1].number)
        with self.assertRaises(IndexError):
            page[len(page)]

    def test_a_damaged_block_is_met_and_rejected(self):
        pixels = bools(PLAIN[0]).copy()
        first = zorbel.read_page(pixels)[0]
        # Paper over the middle of the first block: the frame stays, lines are lost.
        h, w = pixels.shape
        pixels[h // 12:h // 6, w // 8:w // 3] = True
        page = zorbel.read_page(pixels)
        self.assertEqual(page[0].number, first.number)
        self.assertFalse(page[0].accepted)
        self.assertEqual(page[0].result, 1)

    def test_pages_read_side_by_side_read_as_one_by_one(self):
        pages = [gray(p) for p in WITH_RECOVERY] + [bools(p) for p in PLAIN]

        def outline(page):
            return [(b.filename, b.kind, b.number, b.result, b.payload) for b in page]

        alone = [outline(zorbel.read_page(p)) for p in pages]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            together = list(pool.map(lambda p: outline(zorbel.read_page(p)), pages * 2))
        self.assertEqual(together, alone * 2)

    def test_a_blank_page_holds_nothing(self):
        for blank in (np.ones((800, 600), bool), np.full((800, 600), 255, np.uint8)):
            with self.subTest(dtype=blank.dtype):
                self.assertEqual(len(zorbel.read_page(blank)), 0)


class Restore(unittest.TestCase):
    def assert_restored(self, files, state="restored"):
        self.assertEqual(len(files), 1)
        f = files[0]
        self.assertEqual((f.name, f.state, f.size, f.identity), ("DATA.BIN", state, len(DATA), zlib.crc32(DATA)))
        self.assertEqual(f.data, DATA)
        self.assertEqual(f.missing, [])
        return f

    def test_every_kind_of_page_restores_the_file(self):
        kinds = {
            "bool array of a PIL image (bytes 0 and 255)": bools,
            "bool array of NumPy's own (bytes 0 and 1)": lambda im: gray(im) > 127,
            "uint8 gray array": gray,
            "PIL image, mode 1": lambda im: im,
            "PIL image, mode L": lambda im: im.convert("L"),
            "PIL image, mode RGB": lambda im: im.convert("RGB"),
            "gray array in Fortran order": lambda im: np.asfortranarray(gray(im)),
            "bool array cut from a larger one": lambda im: np.pad(bools(im), 9, constant_values=True)[9:-9, 9:-9],
        }
        for what, page_of in kinds.items():
            for pages in (PLAIN, WITH_RECOVERY):
                with self.subTest(what, pages=len(pages)):
                    self.assert_restored(zorbel.restore([page_of(p) for p in pages]))

    def test_pages_read_and_images_mix(self):
        pages = [zorbel.read_page(bools(PLAIN[0]))] + [gray(p) for p in PLAIN[1:]]
        self.assert_restored(zorbel.restore(iter(pages)))

    def test_a_page_printed_light_on_dark(self):
        dark = [~bools(p) for p in PLAIN]
        self.assert_restored(zorbel.restore(dark, inverted=True))
        self.assertEqual(zorbel.restore(dark), [])

    def test_a_lost_page_is_rebuilt_from_the_recovery_blocks(self):
        self.assertGreater(sum(b.kind == "data" for b in zorbel.read_page(bools(WITH_RECOVERY[0]))), 0)
        for lost in range(len(WITH_RECOVERY)):
            with self.subTest(lost=lost + 1):
                rest = [bools(p) for k, p in enumerate(WITH_RECOVERY) if k != lost]
                data_blocks = sum(1 for b in zorbel.read_page(bools(WITH_RECOVERY[lost])) if b.kind == "data")
                # A page of recovery blocks alone takes no data block with it.
                f = self.assert_restored(zorbel.restore(rest), state="rebuilt" if data_blocks else "restored")
                self.assertEqual(f.rebuilt, data_blocks)

    def test_without_recovery_blocks_a_lost_page_is_missing(self):
        on_first = [b.number for b in zorbel.read_page(bools(PLAIN[0]))]
        files = zorbel.restore([bools(p) for p in PLAIN[1:]])
        self.assertEqual(len(files), 1)
        self.assertEqual(files[0].state, "incomplete")
        self.assertIsNone(files[0].data)
        self.assertEqual(files[0].missing, sorted(on_first))

    def test_nothing_read_nothing_restored(self):
        self.assertEqual(zorbel.restore([]), [])


class Errors(unittest.TestCase):
    def test_pages_the_library_refuses_raise_its_error(self):
        cases = [
            (np.zeros((0, 0), np.uint8), "not a usable gray view (size, stride or rows)"),
            (np.zeros((0, 7), bool), "not a usable 1-bit view (size, stride or rows)"),
        ]
        for pixels, text in cases:
            with self.subTest(shape=pixels.shape, dtype=pixels.dtype):
                with self.assertRaises(zorbel.Error) as caught:
                    zorbel.read_page(pixels)
                self.assertEqual(str(caught.exception), text)
                self.assertEqual(caught.exception.kind, "caller")
                self.assertEqual(caught.exception.where, "read_page")

    def test_restore_names_the_page_that_failed(self):
        with self.assertRaises(zorbel.Error) as caught:
            zorbel.restore([bools(PLAIN[0]), np.zeros((0, 0), np.uint8)])
        self.assertEqual(caught.exception.where, "read_page, page 2")
        self.assertIsInstance(caught.exception, Exception)

    def test_what_is_no_page_is_a_type_or_value_error(self):
        cases = [
            (np.zeros((10, 10), np.float32), TypeError, "float32"),
            (np.zeros((10, 10), np.uint16), TypeError, "uint16"),
            (np.zeros((10, 10, 3), np.uint8), ValueError, "3 dimensions"),
            (np.zeros(10, np.uint8), ValueError, "1 dimensions"),
            ([[0, 255], [255, 0]], TypeError, "not list"),
            ("page.png", TypeError, "not str"),
        ]
        for image, error, words in cases:
            with self.subTest(image=type(image).__name__, error=error.__name__):
                with self.assertRaisesRegex(error, words):
                    zorbel.read_page(image)


class Directory(unittest.TestCase):
    """In a directory the blocks are stored as the program stores them, and
    the files restored there as its sweep restores them."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zorbel-restore-", dir=WORK)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def contents(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_the_file_is_restored_there_and_nothing_else_stays(self):
        for pages, state in ((PLAIN, "restored"), (WITH_RECOVERY[1:], "rebuilt")):
            with self.subTest(state):
                f = zorbel.restore([bools(p) for p in pages], self.dir)[0]
                self.assertEqual((f.name, f.state, f.data), ("DATA.BIN", state, None))
                self.assertEqual(f.path, os.path.join(self.dir, "DATA.BIN"))
                self.assertEqual(self.contents("DATA.BIN"), DATA)
                self.assertEqual(os.listdir(self.dir), ["DATA.BIN"])  # no fragment, info or temporary file
                os.remove(f.path)

    def test_what_one_call_leaves_the_next_completes(self):
        on_first = sorted(b.number for b in zorbel.read_page(bools(PLAIN[0])))
        f = zorbel.restore([bools(p) for p in PLAIN[1:]], self.dir)[0]
        self.assertEqual((f.state, f.path, f.missing), ("incomplete", None, on_first))
        self.assertIn("DATA.inf", os.listdir(self.dir))
        f = zorbel.restore([gray(PLAIN[0])], pathlib.Path(self.dir))[0]
        self.assertEqual((f.state, f.path), ("restored", os.path.join(self.dir, "DATA.BIN")))
        self.assertEqual(self.contents("DATA.BIN"), DATA)
        self.assertEqual(os.listdir(self.dir), ["DATA.BIN"])

    def test_a_file_of_another_under_the_name_stays(self):
        with open(os.path.join(self.dir, "DATA.BIN"), "wb") as f:
            f.write(b"mine")
        f = zorbel.restore([bools(p) for p in PLAIN], os.fsencode(self.dir))[0]
        self.assertEqual(f.path, os.path.join(self.dir, "DATA~1.BIN"))
        self.assertEqual(self.contents("DATA.BIN"), b"mine")
        self.assertEqual(self.contents("DATA~1.BIN"), DATA)

    def test_a_link_under_the_name_is_not_followed(self):
        outside = os.path.join(WORK, "outside.txt")
        with open(outside, "wb") as f:
            f.write(b"outside")
        os.symlink(outside, os.path.join(self.dir, "DATA.BIN"))
        f = zorbel.restore([bools(p) for p in PLAIN], self.dir)[0]
        self.assertEqual(os.path.basename(f.path), "DATA~1.BIN")
        self.assertTrue(os.path.islink(os.path.join(self.dir, "DATA.BIN")))
        with open(outside, "rb") as o:
            self.assertEqual(o.read(), b"outside")

    def test_an_eight_three_name_stays_eight_three_beside_another(self):
        with open(os.path.join(self.dir, "LONGNAME.TXT"), "wb") as f:
            f.write(b"another file")
        f = zorbel.restore(SMALL, self.dir)[0]
        self.assertEqual(os.path.basename(f.path), "LONGNA~1.TXT")
        self.assertEqual(self.contents("LONGNA~1.TXT"), b"a small file\n")

    def test_a_fatal_error_of_the_store_is_the_programs_and_keeps_the_blocks(self):
        # A folder under the restored name: the program ends with its message.
        os.mkdir(os.path.join(self.dir, "DATA.BIN"))
        with self.assertRaises(zorbel.Error) as caught:
            zorbel.restore([bools(p) for p in PLAIN], self.dir)
        self.assertEqual((str(caught.exception), caught.exception.kind, caught.exception.where),
                         ("FEHLER: kann Zieldatei nicht anlegen", "fatal", "restore"))
        self.assertIn("DATA.inf", os.listdir(self.dir))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("scn")], [])
        # The folder moved away, the blocks stored give the file without a page.
        os.rmdir(os.path.join(self.dir, "DATA.BIN"))
        f = zorbel.restore([], self.dir)[0]
        self.assertEqual(f.state, "restored")
        self.assertEqual(self.contents("DATA.BIN"), DATA)

    def test_a_page_that_cannot_be_read_leaves_the_directory_as_it_was(self):
        with self.assertRaises(zorbel.Error):
            zorbel.restore([bools(PLAIN[0]), np.zeros((0, 0), np.uint8)], self.dir)
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_directory_that_is_not_there(self):
        with self.assertRaises(FileNotFoundError):
            zorbel.restore([bools(p) for p in PLAIN], os.path.join(self.dir, "nowhere"))


class Module(unittest.TestCase):
    def test_version_is_the_librarys(self):
        self.assertRegex(zorbel.__version__, r"^\d+\.\d+\.\d+$")
        version = subprocess.run([os.path.join(BIN, "zorbel-print"), "--version"], check=True,
                                 capture_output=True, text=True).stdout
        self.assertIn(zorbel.__version__, version)


if __name__ == "__main__":
    unittest.main()
