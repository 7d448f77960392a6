"""The module against the tool's exact files (the known answers of the
repository's tests/data, and runs the tool wrote with seeds 0 and 2**32 - 1),
its refusals, its arrays as scikit-learn has them, selections, two threads,
an interrupt, the interpreter's end during a draw, and arrays of every kind
handed to the writer."""
import concurrent.futures
import doctest
import mmap
import os
import pathlib
import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import init_bicluster as ib

DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
R_DATA = pathlib.Path(__file__).resolve().parents[2] / "r" / "tests" / "testthat" / "data"
EXAMPLE = ib.draw_biclusters(6, 4, 2, 2, 3, fixed_row=4, fixed_column=2, seed=1)


def table(name):
    """The rows of the tab-separated table `name` of tests/data, its comments left out."""
    return [line.split("\t") for line in (DATA / name).read_text().splitlines()
            if not line.startswith("#")]


def known_answers():
    """(name, seed, the seven numbers as the tool reads them, data folder)."""
    return ([(name, int(seed), [int(n) for n in numbers.split()], DATA)
             for name, seed, _, numbers in table("cases.tsv")]
            + [(f"seed-{seed}", seed, [20, 5, 4, 1, 6, 3, 2], R_DATA) for seed in (0, 2**32 - 1)])


def draw(numbers, seed):
    row, column = numbers[5], numbers[6]
    return ib.draw_biclusters(*numbers[:5], fixed_row=None if row == -1 else row,
                              fixed_column=None if column == -1 else column, seed=seed)


@pytest.mark.parametrize("name,seed,numbers,folder", known_answers(),
                         ids=[answer[0] for answer in known_answers()])
def test_draw_write_and_read_give_the_tools_files_and_rows(tmp_path, name, seed, numbers,
                                                           folder):
    known = folder / f"{name}.txt"
    drawn = draw(numbers, seed)
    assert drawn.seed == seed
    for path in (tmp_path / "out.txt", str(tmp_path / "out2.txt")):
        ib.write_biclusters(drawn, path)
        assert pathlib.Path(path).read_bytes() == known.read_bytes()
    read = ib.read_biclusters(known, num_rows=numbers[0], num_columns=max(numbers[1], 0))
    assert read.seed is None
    assert np.array_equal(read.indptr, drawn.indptr)
    assert np.array_equal(read.indices, drawn.indices)
    if len(drawn) > 0 and numbers[1] >= 0:
        assert read == drawn
    # The fixed row first, then the free rows, each a row of the matrix.
    for rows in drawn:
        if drawn.fixed_row is not None:
            assert rows[0] == drawn.fixed_row
        assert len(set(rows.tolist())) == len(rows)
        assert all(0 <= row < drawn.num_rows for row in rows)


def test_every_kind_of_seed():
    first = ib.draw_biclusters(100, 3, 5, 1, 20, seed=np.random.default_rng(7))
    again = ib.draw_biclusters(100, 3, 5, 1, 20, seed=np.random.default_rng(7))
    assert first == again and first.seed == again.seed
    legacy = ib.draw_biclusters(100, 3, 5, 1, 20, seed=np.random.RandomState(7))
    assert 0 <= legacy.seed < 2**32
    assert ib.draw_biclusters(100, 3, 5, 1, 20, seed=legacy.seed) == legacy
    fresh = ib.draw_biclusters(100, 3, 5, 1, 20)
    assert 0 <= fresh.seed < 2**32
    assert ib.draw_biclusters(100, 3, 5, 1, 20, seed=np.uint32(5)).seed == 5


@pytest.mark.parametrize("call,error,message", [
    # The library's own refusals are the rows of tests/data/refusals.tsv (below);
    # its fixed-row refusals are worded here with None and stay in this table.
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, fixed_row=6), ValueError,
     "Fixed row (6) must be None or a row index from 0 to 5"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, fixed_row=-1), ValueError,
     "Fixed row (-1) must be None or a row index from 0 to 5"),
    (lambda: ib.draw_biclusters(0, 4, 2, 0, 0, fixed_row=0), ValueError,
     "Fixed row (0) must be None when num rows is 0"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, fixed_column=-1), ValueError,
     "fixed_column must be None"),
    (lambda: ib.draw_biclusters(6.0, 4, 2, 1, 3), TypeError, "num_rows must be an integer"),
    (lambda: ib.draw_biclusters("6", 4, 2, 1, 3), TypeError, "num_rows must be an integer"),
    (lambda: ib.draw_biclusters(6, True, 2, 1, 3), TypeError, "num_columns must be an integer"),
    (lambda: ib.draw_biclusters(6, 4, 2**31, 1, 3), ValueError, "num_biclusters must be from"),
    (lambda: ib.draw_biclusters(6, 4, 2, -2**31 - 1, 3), ValueError, "min_rows must be from"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, seed=-1), ValueError, "seed must be from 0"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, seed=2**32), ValueError, "seed must be from 0"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, seed=1.5), TypeError, "seed must be an integer"),
    (lambda: ib.draw_biclusters(6, 4, 2, 1, 3, fixed_column=-1.0), TypeError,
     "fixed_column must be an integer"),
    (lambda: ib.draw_biclusters(2**31 - 1, 1, 2**31 - 1, 2**31 - 1, 2**31 - 1), MemoryError,
     "Could not allocate memory for the rows of 2147483647 biclusters"),
    (lambda: ib.write_biclusters([], "x"), TypeError, "must be a Biclusters object"),
    (lambda: ib.write_biclusters(EXAMPLE, 3), TypeError, "path must be str, bytes or os.PathLike"),
    (lambda: ib.write_biclusters(EXAMPLE, "out\0tail"), ValueError, "embedded null byte"),
    (lambda: ib.read_biclusters(DATA / "example.txt", num_rows=4), ValueError,
     "line 2: -1 or a row number below 4, found '4\\n'"),
    (lambda: ib.read_biclusters(DATA / "missing.txt"), FileNotFoundError, "missing.txt"),
    (lambda: ib.read_biclusters(b"missing.txt"), FileNotFoundError,
     "No such file or directory: 'missing.txt'"),
    # As root, /proc/version opens for writing; /proc takes no new file, so it
    # is written in place, and the write says why it fails.
    (lambda: ib.write_biclusters(EXAMPLE, "/proc/version"), OSError,
     "Input/output error" if os.geteuid() == 0 else "Permission denied"),
    (lambda: EXAMPLE + ib.draw_biclusters(6, 4, 2, 2, 3, seed=1), ValueError,
     "only biclusters of the same matrix, fixed row and fixed column are joined"),
    (lambda: EXAMPLE + [], TypeError, "unsupported operand"),
    (lambda: ib.Biclusters(EXAMPLE.indptr, EXAMPLE.indices, 6, 4, 4, 2, seed=1), ValueError,
     "seed must be None: only draw_biclusters() gives biclusters a seed"),
    (lambda: ib.read_biclusters(3), TypeError, "path must be str, bytes or os.PathLike"),
    (lambda: ib.read_biclusters("example\0.txt"), ValueError, "embedded null byte"),
    (lambda: ib.read_biclusters("/dev/zero"), ValueError,
     "line 1: 'BICLUSTER 0', found '\\x00"),
])
def test_refusals_and_bad_types_are_exceptions(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


# Every row of tests/data/refusals.tsv but those of the fixed row, which this
# module words with None (they are in the table above): the library's message
# as a ValueError, or a draw.
@pytest.mark.parametrize("numbers,message", [
    ([int(n) for n in numbers.split()], message) for numbers, message in table("refusals.tsv")
    if not message.startswith("Fixed row")])
def test_the_librarys_refusals_and_what_it_takes(numbers, message):
    if not message:
        assert len(draw(numbers, 1)) == numbers[2]
        return
    with pytest.raises(ValueError) as raised:
        draw(numbers, 1)
    assert str(raised.value) == message


# Every row of tests/data/malformed.tsv: the
# file (\n \r \\ \xHH stand for bytes), num_rows and num_columns (-1: not
# given), the whole message (empty: the file reads).
@pytest.mark.parametrize("text,num_rows,num_columns,message", table("malformed.tsv"))
def test_each_malformed_file_names_its_line(tmp_path, text, num_rows, num_columns, message):
    (tmp_path / "file").write_bytes(text.encode().decode("unicode_escape").encode("latin-1"))
    limits = {name: int(value) for name, value in (("num_rows", num_rows),
                                                   ("num_columns", num_columns)) if value != "-1"}
    if not message:
        assert isinstance(ib.read_biclusters(tmp_path / "file", **limits), ib.Biclusters)
        return
    with pytest.raises(ValueError) as raised:
        ib.read_biclusters(tmp_path / "file", **limits)
    assert str(raised.value) == message


def test_arrays_in_scikit_learns_shapes_and_its_consensus_score():
    b = ib.draw_biclusters(300, 40, 12, 5, 60, fixed_row=17, fixed_column=39, seed=31337)
    assert b.indptr.dtype == np.int64 and b.indices.dtype == np.int32
    assert len(b.indptr) == len(b) + 1 == 13
    rows, columns = b.rows_, b.columns_
    assert isinstance(rows, np.ndarray) and isinstance(columns, np.ndarray)
    assert rows.shape == (12, 300) and columns.shape == (12, 40)
    assert rows.dtype == bool and columns.dtype == bool
    assert np.array_equal(b.membership(sparse=True).toarray(), rows)
    assert all(np.array_equal(a, c) for a, c in zip(b.biclusters_, (rows, columns)))
    data = np.arange(300 * 40).reshape(300, 40)
    for i, members in enumerate(b):
        assert np.array_equal(np.flatnonzero(rows[i]), np.sort(members))
        assert columns[i].sum() == 40
        row_indices, column_indices = b.get_indices(i)
        assert np.array_equal(row_indices, members)
        assert np.array_equal(column_indices, np.arange(40))
        assert b.get_shape(i) == (len(members), 40)
        assert np.array_equal(b.get_submatrix(i, data), data[members])
    assert np.array_equal(b[-1], b[11])
    with pytest.raises(IndexError):
        b[12]  # pylint: disable=pointless-statement
    metrics = pytest.importorskip("sklearn.metrics")
    a = ib.draw_biclusters(200, 30, 8, 5, 40, seed=1)
    b = ib.draw_biclusters(200, 30, 8, 5, 40, seed=2)
    assert metrics.consensus_score(a.biclusters_, a.biclusters_) == pytest.approx(1.0)
    assert 0 < metrics.consensus_score(a.biclusters_, b.biclusters_) < 1
    assert ib.draw_biclusters(5, -3, 2, 1, 2, seed=1).columns_.shape == (2, 0)


def test_two_threads_draw_at_once_as_one_after_the_other():
    arguments = (2_000_000, 1, 4, 1_000_000, 2_000_000, None, None)
    alone = [ib.draw_biclusters(*arguments, seed=seed) for seed in (1, 2)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        together = pool.map(lambda seed: ib.draw_biclusters(*arguments, seed=seed), (1, 2))
    assert list(together) == alone


# A child kept busy by a run, interrupted after each delay given, or left to
# end: an interrupt stops a long run, and the interpreter's end never aborts
# a draw.
@pytest.mark.parametrize("script,delays", [
    # 30 biclusters of every one of 50 million rows: many seconds of work.
    ("print('started', flush=True); ib.draw_biclusters(*LONG)", [0.5]),
    # Waits for the other end: a FIFO without a reader, a pipe whose writer
    # is idle (as /dev/stdin at a prompt).
    ("print('started', flush=True)\n"
     "ib.write_biclusters(ib.draw_biclusters(6, 4, 2, 2, 3, seed=1), 'fifo')", [0.5]),
    ("print('started', flush=True); ib.read_biclusters('/dev/stdin')", [0.5]),
    # A daemon thread still drawing a long run, or small runs one after
    # another, when the interpreter ends.
    ("t = threading.Thread(target=lambda: ib.draw_biclusters(*LONG), daemon=True)\n"
     "t.start(); time.sleep(0.3); print('started', flush=True)\n", []),
    ("def loop():\n"
     "    while True: ib.draw_biclusters(1000, 5, 50, 1, 100, seed=1)\n"
     "t = threading.Thread(target=loop, daemon=True)\n"
     "t.start(); time.sleep(0.3); print('started', flush=True)\n", []),
    # Interrupted twice while the main thread waits for a drawing thread.
    ("t = threading.Thread(target=lambda: ib.draw_biclusters(*LONG))\n"
     "t.start(); print('started', flush=True); t.join()\n", [0.3, 0.3]),
])
def test_an_interrupt_stops_a_run_and_the_interpreters_end_never_aborts_one(tmp_path, script,
                                                                             delays):
    os.mkfifo(tmp_path / "fifo")
    script = ("import threading, time\nimport init_bicluster as ib\n"
              "LONG = (50_000_000, 1, 30, 50_000_000, 50_000_000, None, None, 1)\n" + script)
    idle_reader, idle_writer = os.pipe()
    child = subprocess.Popen([sys.executable, "-c", script], cwd=tmp_path, stdin=idle_reader,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(idle_reader)
    try:
        assert child.stdout.readline() == b"started\n"
        sent = time.monotonic()
        for delay in delays:
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=30)
        assert time.monotonic() - sent < 3
    finally:
        child.kill()
        os.close(idle_writer)
    assert child.returncode in ((1, -signal.SIGINT) if delays else (0,)), errors
    assert errors.rstrip().endswith(b"\nKeyboardInterrupt") == bool(delays)
    for failure in (b"SystemError", b"terminate called", b"Fatal Python error"):
        assert failure not in errors
    # Nothing left beside the FIFO, which is kept.
    assert os.listdir(tmp_path) == ["fifo"]


def test_version_is_the_tools_and_the_modules_example_holds():
    cmake = (DATA.parents[1] / "CMakeLists.txt").read_text()
    assert f"project(init_bicluster VERSION {ib.__version__} " in cmake
    assert os.path.exists(pathlib.Path(ib.__file__).with_name("py.typed"))
    assert doctest.testmod(ib).failed == 0


# A key selects b[key]; a function makes biclusters of b otherwise (a join).
@pytest.mark.parametrize("key,chosen", [
    (slice(1, 3), [1, 2]), (slice(None, None, -2), [3, 1]), ([3, 0, 0], [3, 0, 0]),
    (np.array([True, False, True, False]), [0, 2]), ([], []), (np.array([-1]), [3]),
    (lambda b: b[:1] + b[1:], [0, 1, 2, 3]), (lambda b: b[3:] + b[[1]] + b[:0], [3, 1]),
])
def test_a_selection_is_biclusters_without_a_seed(key, chosen):
    b = ib.draw_biclusters(50, 4, 4, 1, 9, fixed_row=7, seed=3)
    selected = key(b) if callable(key) else b[key]
    assert isinstance(selected, ib.Biclusters) and selected.seed is None
    assert [rows.tolist() for rows in selected] == [b[i].tolist() for i in chosen]
    assert repr(selected).startswith(
        f"Biclusters({len(chosen)} bicluster{'' if len(chosen) == 1 else 's'} of a 50 x 4 ")
    assert selected == ib.Biclusters(selected.indptr, selected.indices, 50, 4, fixed_row=7)


# What a user may do with what a set gives: each either leaves the set as it
# was, or is refused with the error given.
@pytest.mark.parametrize("operation,refused", [
    (lambda b: b.membership(sparse=True).count_nonzero(), None),
    (lambda b: b.membership(sparse=True).max(axis=1), None),
    (lambda b: b.membership(sparse=True).argmax(axis=1), None),
    (lambda b: b.membership(sparse=True).astype(int) @ b.membership(sparse=True).T, None),
    (lambda b: b.membership(sparse=True).sort_indices(), None),
    (lambda b: b.membership(sparse=True).sum_duplicates(), None),
    (lambda b: [rows.sort() for rows in b], ValueError),
    (lambda b: b[1].sort(), ValueError),
    (lambda b: b.get_indices(0)[0].sort(), ValueError),
    (lambda b: b[0].__setitem__(0, 99), ValueError),
    (lambda b: b.indices.__setitem__(0, 99), ValueError),
    (lambda b: b.indptr.__setitem__(1, 0), ValueError),
    (lambda b: setattr(b.indices.flags, "writeable", True), ValueError),
    (lambda b: setattr(b[2].flags, "writeable", True), ValueError),
    (lambda b: setattr(b, "seed", 7), AttributeError),
    (lambda b: setattr(b, "fixed_row", 50), AttributeError),
    (lambda b: setattr(b, "indices", b.indices[::-1]), AttributeError),
    (lambda b: delattr(b, "num_rows"), AttributeError),
])
def test_nothing_done_with_what_a_set_gives_changes_the_set(tmp_path, operation, refused):
    b = ib.draw_biclusters(300, 40, 12, 5, 60, fixed_row=17, fixed_column=39, seed=31337)
    if refused is None:
        operation(b)
    else:
        with pytest.raises(refused):
            operation(b)
    assert b.seed == 31337 and b.fixed_row == 17
    ib.write_biclusters(b, tmp_path / "after.txt")
    assert (tmp_path / "after.txt").read_bytes() == (DATA / "wide.txt").read_bytes()
    fresh = ib.draw_biclusters(300, 40, 12, 5, 60, fixed_row=17, fixed_column=39, seed=31337)
    assert b == fresh
    # Made from arrays that are edited after: the set keeps copies.
    indptr, indices = np.array(fresh.indptr), np.array(fresh.indices)
    made = ib.Biclusters(indptr, indices, 300, 40, 17, 39)
    indices[1:] = indices[:0:-1].copy()
    assert made == fresh and made.seed is None
    again = pickle.loads(pickle.dumps(fresh))
    assert again == fresh and again.seed == 31337
    # A pickle of version 1.2.0 held the attributes' dictionary.
    state = {"indptr": np.array(fresh.indptr), "indices": np.array(fresh.indices),
             "num_rows": 300, "num_columns": 40, "fixed_row": 17, "fixed_column": 39,
             "seed": 31337}
    old = b"\x80\x02cinit_bicluster\nBiclusters\n)\x81" + pickle.dumps(state, 2)[2:-1] + b"b."
    again = pickle.loads(old)
    assert again == fresh and again.seed == 31337


def unchecked(**fields):
    """Biclusters whose fields are set past every check, as only code that
    goes around the class can: what the writer must still refuse."""
    b = ib.Biclusters.__new__(ib.Biclusters)
    fields.setdefault("seed", None)
    for name, value in fields.items():
        object.__setattr__(b, "_" + name, value)
    return b


def guard_page_array():
    """Three int32 rows that end at the end of a mapping: reading one more
    ends the process."""
    pages = mmap.mmap(-1, mmap.PAGESIZE)
    return np.frombuffer(pages, dtype=np.int32)[-3:]


# Arrays and fields that describe no biclusters of the matrix, handed to the
# constructor, and to the writer in an object made around the constructor.
@pytest.mark.parametrize("fields,error,message", [
    (dict(indptr=[], indices=[]), ValueError, "indptr must hold at least one entry"),
    (dict(indptr=[1, 3], indices=[1, 2]), ValueError, "indptr must begin with 0"),
    (dict(indptr=[0, 5000, 3], indices="guard"), ValueError,
     "indptr must not decrease, but entry 2 is 3 after 5000"),
    (dict(indptr=[0, 2], indices=[4, 1, 3]), ValueError,
     "indptr must end at the length of indices, 3, not 2"),
    (dict(indptr=[0, 2, 4], indices=[4, 1, 3, 0]), ValueError,
     "bicluster 1 does not begin with the fixed row, 4"),
    (dict(indptr=[0, 3], indices=[4, 1, 4]), ValueError,
     "bicluster 0: the fixed row 4 stands only first"),
    (dict(indptr=[0, 3], indices=[4, 1, 1]), ValueError, "bicluster 0: row 1 is listed twice"),
    (dict(indptr=[0, 2], indices=[4, 6]), ValueError,
     "bicluster 0: row 6 is not a row of the matrix, 0 to 5"),
    (dict(indptr=[0, 2], indices=[4, 2**32 + 3]), ValueError,
     "indices must hold numbers from -2147483648 to 2147483647"),
    (dict(indptr=[0, 2], indices=[4, 3.5]), TypeError, "indices must hold integers, not float64"),
    (dict(indptr=[0, 2], indices=np.array(["4", "3"])), TypeError, "indices must hold integers"),
    (dict(indptr=[0.0, 2.0], indices=[4, 3]), TypeError, "indptr must hold integers"),
    (dict(indptr=[[0, 2]], indices=[4, 3]), ValueError, "indptr must be one-dimensional"),
    (dict(num_rows=-1), ValueError, "num_rows must be from 0"),
    (dict(num_rows="6"), TypeError, "num_rows must be an integer, not str"),
    (dict(num_columns=2**31), ValueError, "num_columns must be from"),
    (dict(fixed_row=2.5), TypeError, "fixed_row must be an integer, not float"),
    (dict(fixed_row=6), ValueError, "fixed_row must be None or a row from 0 to 5, not 6"),
    (dict(fixed_column=-1), ValueError, "fixed_column must be None, not -1"),
    (dict(fixed_column=np.int64(2**40)), ValueError, "fixed_column must be from"),
])
@pytest.mark.parametrize("where", ["constructor", "writer"])
def test_fields_that_describe_no_biclusters_are_refused(tmp_path, fields, error, message,
                                                        where):
    values = dict(indptr=EXAMPLE.indptr, indices=EXAMPLE.indices, num_rows=6, num_columns=4,
                  fixed_row=4, fixed_column=2)
    values.update(fields)
    if isinstance(values["indices"], str):
        values["indices"] = guard_page_array()
    path = tmp_path / "out.txt"
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        if where == "constructor":
            ib.Biclusters(**values)
        else:
            ib.write_biclusters(unchecked(**values), path)
    assert not path.exists()


def test_a_failed_write_is_the_oserror_that_open_raises(tmp_path):
    (tmp_path / "file").write_text("")
    for path, raised in ((tmp_path / "missing" / "x", FileNotFoundError),
                         (tmp_path, IsADirectoryError),
                         (tmp_path / "file" / "x", NotADirectoryError)):
        with pytest.raises(raised) as caught:
            ib.write_biclusters(EXAMPLE, path)
        assert caught.value.filename == str(path)
        with pytest.raises(raised):
            open(path, "w", encoding="ascii")  # pylint: disable=consider-using-with
    ib.write_biclusters(EXAMPLE, os.fsencode(tmp_path / "bytes.txt"))
    assert (tmp_path / "bytes.txt").read_bytes() == (DATA / "example.txt").read_bytes()
    assert ib.read_biclusters(os.fsencode(tmp_path / "bytes.txt"), num_rows=6) == EXAMPLE


def test_random_arrays_are_refused_or_written_and_read_back(tmp_path):
    rng = np.random.default_rng(2026)
    written = 0
    for _ in range(400):
        # Good biclusters, then one change to them, or none.
        num_rows = int(rng.integers(0, 9))
        fixed_row = None if num_rows == 0 or rng.random() < 0.5 else int(rng.integers(num_rows))
        free = [row for row in range(num_rows) if row != fixed_row]
        rows = [([] if fixed_row is None else [fixed_row])
                + rng.permutation(free)[:int(rng.integers(len(free) + 1))].tolist()
                for _ in range(int(rng.integers(0, 4)))]
        indptr = np.cumsum([0] + [len(members) for members in rows])
        indices = np.array([row for members in rows for row in members], dtype=np.int64)
        change = int(rng.integers(6))
        if change == 1 and len(indices) > 0:
            indices[rng.integers(len(indices))] = rng.integers(-2, num_rows + 2)
        elif change == 2 and len(indptr) > 2:
            indptr[rng.integers(1, len(indptr) - 1)] = rng.integers(-2, len(indices) + 3)
        elif change == 3:
            indices = indices + 2**32 * int(rng.integers(1, 3))
        elif change == 4:
            indices = indices.astype(float) + rng.choice([0, 0.5])
        fields = dict(num_rows=num_rows, num_columns=int(rng.integers(-1, 5)),
                      fixed_row=fixed_row, fixed_column=[None, 0, 9][int(rng.integers(3))])
        b = unchecked(indptr=indptr, indices=indices, **fields)
        try:
            ib.write_biclusters(b, tmp_path / "out.txt")
        except (ValueError, TypeError):
            continue
        written += 1
        read = ib.read_biclusters(tmp_path / "out.txt", num_rows=num_rows,
                                  num_columns=max(fields["num_columns"], 0))
        assert np.array_equal(read.indptr, indptr) and np.array_equal(read.indices, indices)
        if len(rows) > 0:
            assert (read.fixed_row, read.fixed_column) == (fixed_row, fields["fixed_column"])
        ib.write_biclusters(read, tmp_path / "again.txt")
        assert (tmp_path / "again.txt").read_bytes() == (tmp_path / "out.txt").read_bytes()
    assert written > 100


def test_the_memory_a_read_needs_is_what_the_file_needs():
    script = ("import init_bicluster as ib\n"
              f"print(len(ib.read_biclusters({str(DATA / 'example.txt')!r}, num_rows=6)))\n"
              "try:\n"
              "    ib.draw_biclusters(10**8, 1, 3, 10**8, 10**8, seed=1)\n"
              "except MemoryError as error:\n"
              "    print(type(error).__name__, error)\n")
    limit = 400 << 20
    child = subprocess.run([sys.executable, "-c", "import resource\n"
                            f"resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))\n"
                            + script], capture_output=True, timeout=60, check=False)
    assert child.returncode == 0, child.stderr
    assert child.stdout.decode().splitlines() == [
        "2", "MemoryError Could not allocate memory for the rows of 3 biclusters of up to "
        "100000000 rows"]


def test_a_draw_lets_other_threads_run():
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    start = time.monotonic()
    ib.draw_biclusters(5_000_000, 1, 3, 5_000_000, 5_000_000, seed=1)
    end = time.monotonic()
    done.set()
    ticker.join()
    assert end - start > 0.05
    assert sum(start < t < end for t in ticks) > 10


def test_plot_draws_the_rows_and_their_cover():
    pytest.importorskip("matplotlib")
    import matplotlib  # pylint: disable=import-outside-toplevel
    matplotlib.use("Agg")
    b = ib.draw_biclusters(5000, 10, 40, 10, 400, fixed_row=0, seed=1)
    ax = b.plot(most=100)
    image = ax.get_images()[0].get_array()
    assert image.shape == (40, 100)
    assert image[:, 0].min() > 0  # the fixed row, in every bicluster
    cover = ax.figure.axes[-1].get_lines()[0].get_ydata()
    assert cover[0] >= 40 / 50 and len(cover) == 100


def test_plot_without_matplotlib_says_what_it_needs(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="needs matplotlib"):
        EXAMPLE.plot()


def test_the_type_of_membership_follows_sparse(tmp_path):
    api = pytest.importorskip("mypy.api")
    (tmp_path / "use.py").write_text(
        "import init_bicluster as ib\n"
        "b = ib.draw_biclusters(6, 4, 2, 2, 3, seed=1)\n"
        "reveal_type(b.membership())\n"
        "reveal_type(b.membership(sparse=False))\n"
        "reveal_type(b.membership(sparse=True))\n"
        "reveal_type(b[:1] + b[1:])\n")
    output, _, _ = api.run(["--strict", "--no-incremental", "--cache-dir", os.devnull,
                            str(tmp_path / "use.py")])
    revealed = [line.split("Revealed type is ")[1] for line in output.splitlines()
                if "Revealed type is" in line]
    dense = '"numpy.ndarray[Any, numpy.dtype[numpy.bool_]]"'
    # SciPy has no types in Debian 12: its matrix is Any, but never a union.
    assert revealed[:2] == [dense, dense]
    assert revealed[2] in ('"Any"', '"scipy.sparse._csr.csr_matrix"')
    assert revealed[3] == '"init_bicluster.Biclusters"'
