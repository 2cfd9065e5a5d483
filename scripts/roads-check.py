#!/usr/bin/env python3
"""Judges the save roads on third-party pictures; started by scripts/roads-check.sh.

Copies the pictures into groups of three, runs the driver (RoadsCheck) over
each road, reads every file before and after with exiftool and the image
readers below, runs the road again, and writes report.md and results.json.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

KINDS = (".jpg", ".jpeg", ".tif", ".tiff", ".cr2", ".nef", ".dng", ".psd", ".png")
GROUP = 3
CAPTION = "Roads check caption"
CITY = "Lutetia"

# Tags that say nothing about what the file holds: the file system, the
# reader itself, and the digest that must follow any IIM change.
ABOUT_THE_FILE = re.compile(r"^(SourceFile|System:.*|File:.*|ExifTool:.*|Composite:.*)$")
# The tags the change is about, in every form.
CHANGED = {
    "IPTC:Caption-Abstract", "XMP-dc:Description", "IFD0:ImageDescription",
    "IPTC:City", "XMP-photoshop:City",
}
# Re-serialisations no reader shows, and values the program sets by rule on
# every save that writes; each with its reason in FILTER_REASONS.
FILTERED = {
    "Photoshop:IPTCDigest": "the digest of the IIM block, recomputed because the block changed",
    "XMP-x:XMPToolkit": "names the toolkit that serialised the packet",
    "XMP-xmp:MetadataDate": "set by rule to the time of the save",
    "XMP-xmp:CreatorTool": "set by rule (the save option \"Set 'Quorvel' as Creator Tool in XMP\","
                           " on by default) in every packet a save changes",
}
# Filtered only where the file did not have them: what a new block needs.
FILTERED_WHEN_NEW = {
    "IPTC:ApplicationRecordVersion": "the record version dataset 2:00 a new IIM block starts with",
    "IPTC:EnvelopeRecordVersion": "the version dataset 1:00 that must open record 1, which the"
                                  " file held without it",
}


def iim_exiftool_missed(paths):
    """The files whose IIM exiftool reads fewer datasets of than exiv2 does
    (a block it does not take for IPTC, or one it stops reading early): the
    values it shows only after a save were in the file before."""
    missed = set()
    got = exiftool_json(paths, "-a", "-G1", "-IPTC:all")
    for p in paths:
        r = run(["exiv2", "-q", "-pi", p])
        exiv2_count = sum(1 for line in r.stdout.splitlines() if line.startswith("Iptc."))
        exiftool_count = sum(len(v) if isinstance(v, list) else 1
                             for k, v in got.get(p, {}).items() if k.startswith("IPTC"))
        if exiv2_count > exiftool_count:
            missed.add(p)
    return missed


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def exiftool_json(paths, *args):
    if not paths:
        return {}
    out = {}
    for i in range(0, len(paths), 50):
        chunk = paths[i:i + 50]
        r = run(["exiftool", "-j", *args, *chunk])
        try:
            for entry in json.loads(r.stdout or "[]"):
                out[entry["SourceFile"]] = entry
        except json.JSONDecodeError:
            pass
    return out


def tags(paths):
    return exiftool_json(paths, "-a", "-G1", "-s", "-sep", "|", "-api", "largefilesupport=1")


def numeric_tags(paths):
    return exiftool_json(paths, "-a", "-G1", "-s", "-n", "-sep", " ")


def warnings(paths):
    # Family 4 numbers the copies, so JSON keeps every warning, not the first.
    got = exiftool_json(paths, "-validate", "-warning", "-a", "-G1:4", "-s")
    # The warnings themselves; the "Validate" summary only counts them.
    return {p: sorted(str(v) for k, v in e.items() if k.endswith(":Warning"))
            for p, e in got.items()}


def mwg(paths):
    got = exiftool_json(paths, "-MWG:Description")
    return {p: e.get("Description") for p, e in got.items()}


# ---------------------------------------------------------------- image data
# JPEG: the decoded pixels (djpeg). TIFF and raws: the bytes of every strip
# and tile of every directory exiftool lists. PSD: every byte after the image
# resources (layers and the merged image). PNG: the IDAT chunks' bytes.
def image_hash(path, numeric):
    ext = os.path.splitext(path)[1].lower()
    h = hashlib.sha256()
    try:
        if ext in (".jpg", ".jpeg"):
            r = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
            if r.returncode != 0 or not r.stdout:
                return None
            h.update(r.stdout)
        elif ext == ".png":
            data = open(path, "rb").read()
            at = 8
            found = False
            while at + 8 <= len(data):
                size, kind = struct.unpack(">I4s", data[at:at + 8])
                if kind == b"IDAT":
                    h.update(data[at + 8:at + 8 + size])
                    found = True
                at += 12 + size
            if not found:
                return None
        elif ext == ".psd":
            data = open(path, "rb").read()
            at = 26
            for _ in range(2):  # colour mode data, image resources
                (size,) = struct.unpack(">I", data[at:at + 4])
                at += 4 + size
            h.update(data[at:])
        else:
            data = open(path, "rb").read()
            found = False
            for key in sorted(numeric):
                m = re.match(r"^(.*):(Strip|Tile)Offsets$", key)
                if not m:
                    continue
                counts = numeric.get(f"{m.group(1)}:{m.group(2)}ByteCounts")
                if counts is None:
                    continue
                offs = [int(x) for x in str(numeric[key]).split()]
                lens = [int(x) for x in str(counts).split()]
                for o, n in zip(offs, lens):
                    h.update(data[o:o + n])
                    found = True
            if not found:
                return None
    except (OSError, struct.error, ValueError):
        return None
    return h.hexdigest()


def embedded_hashes(paths):
    """The thumbnail, previews and further MPF images each file holds, hashed."""
    got = exiftool_json(paths, "-a", "-G1", "-b", "-ThumbnailImage", "-PreviewImage",
                        "-JpgFromRaw", "-MPImage2", "-MPImage3", "-OtherImage")
    return {p: {k: hashlib.sha256(str(v).encode()).hexdigest() for k, v in e.items()
                if k != "SourceFile"} for p, e in got.items()}


def breaks(text):
    """A text with its line breaks as LF: each form keeps the file's own."""
    return None if text is None else str(text).replace("\r\n", "\n").replace("\r", "\n")


def iim_merged(tags):
    """The IIM values of every block under one group: several blocks merged
    into one keep each value, only exiftool's block numbers change."""
    out = {}
    for key, value in tags.items():
        m = re.match(r"^IPTC\d*:(.*)$", key)
        if m:
            out.setdefault("IPTC:" + m.group(1), []).append(str(value))
        else:
            out[key] = value
    return {k: ("|".join(sorted(v)) if isinstance(v, list) else v) for k, v in out.items()}


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


# ---------------------------------------------------------------- the driver
def run_driver(args, road, root, groups, repeat, log):
    """Runs the road over the groups; returns {group: end note or crash text}."""
    results = {}
    todo = list(groups)
    scratch = tempfile.mkdtemp(prefix="roads-home-")
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0",
        "LSAN_OPTIONS": f"suppressions={args.lsan}:print_suppressions=0",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        "HOME": f"{scratch}/home", "XDG_CONFIG_HOME": f"{scratch}/config",
        "XDG_DATA_HOME": f"{scratch}/data", "XDG_CACHE_HOME": f"{scratch}/cache",
        "TMPDIR": scratch,
        "QV_ROADS_ROOT": root, "QV_ROADS_ROAD": road, "QV_ROADS_REPEAT": "1" if repeat else "0",
    })
    os.makedirs(env["HOME"], exist_ok=True)
    while todo:
        notes = os.path.join(scratch, "notes.jsonl")
        if os.path.exists(notes):
            os.remove(notes)
        env["QV_ROADS_OUT"] = notes
        env["QV_ROADS_GROUPS"] = " ".join(todo)
        try:
            r = subprocess.run([args.driver], env=env, capture_output=True, text=True,
                               timeout=1800, errors="replace")
            output, code = r.stdout + r.stderr, r.returncode
        except subprocess.TimeoutExpired as e:
            output, code = f"timed out\n{e.stdout or ''}", -1
        log.write(f"==== {road} repeat={repeat} groups={todo[0]}..{todo[-1]} exit={code}\n")
        log.write(output if isinstance(output, str) else output.decode("utf-8", "replace"))
        started = None
        for line in open(notes) if os.path.exists(notes) else []:
            note = json.loads(line)
            if note["event"] == "start":
                started = note["group"]
            else:
                results[note["group"]] = note
                started = None
        done = [g for g in todo if g in results]
        if started is not None:
            tail = output[-3000:] if isinstance(output, str) else ""
            results[started] = {"crashed": tail}
            done.append(started)
        elif len(done) < len(todo):
            # The driver stopped before a group started: mark the next one.
            nxt = todo[len(done)]
            results[nxt] = {"crashed": (output or "")[-3000:]}
            done.append(nxt)
        todo = [g for g in todo if g not in done]
    shutil.rmtree(scratch, ignore_errors=True)
    return results


# ---------------------------------------------------------------- the checks
def diff_untouched(before, after, road, find, iim_missed):
    before, after = iim_merged(before), iim_merged(after)
    changed = []
    for key in sorted(set(before) | set(after)):
        if ABOUT_THE_FILE.match(key) or key in CHANGED or key in FILTERED:
            continue
        old, new = before.get(key), after.get(key)
        if old == new or (key in FILTERED_WHEN_NEW and old is None):
            continue
        # Replace All changes every field that held the text it found.
        if road == "tessily" and find and old is not None and find in str(old):
            continue
        # ... and brings each changed field into every form.
        if road == "tessily" and CAPTION in str(new):
            continue
        if iim_missed and key.startswith("IPTC:") and old is None:
            continue
        changed.append(f"{key}: {str(old)[:60]!r} -> {str(new)[:60]!r}")
    return changed


def names_file(text, name):
    return name in text or os.path.splitext(name)[0] in text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--roads", required=True)
    ap.add_argument("--lsan", required=True)
    ap.add_argument("--suite", action="append", default=[])
    ap.add_argument("--rejudge", action="store_true",
                    help="judge the files of an earlier run in OUT again, without the driver")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    out = os.path.abspath(args.out)

    pictures = []  # (copy name, original path)
    for suite in args.suite:
        prefix, folder = suite.split("=", 1)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or not name.lower().endswith(KINDS):
                continue
            if args.names and name not in args.names:
                continue
            pictures.append((f"{prefix}-{name}", path))
    print(f"{len(pictures)} pictures", file=sys.stderr)
    groups = {f"g{i // GROUP:03d}": [n for n, _ in pictures[i:i + GROUP]]
              for i in range(0, len(pictures), GROUP)}

    orig = os.path.join(out, "original")
    os.makedirs(orig, exist_ok=True)
    if not args.rejudge:
        for name, path in pictures:
            shutil.copyfile(path, os.path.join(orig, name))
    opaths = [os.path.join(orig, n) for n, _ in pictures]
    b_tags, b_num, b_warn, b_mwg = tags(opaths), numeric_tags(opaths), warnings(opaths), mwg(opaths)
    b_img = {p: image_hash(p, b_num.get(p, {})) for p in opaths}
    b_emb = embedded_hashes(opaths)
    b_missed = iim_exiftool_missed(opaths) if shutil.which("exiv2") else set()

    results = {}
    log = open(os.path.join(out, "driver.log"), "w")
    for road in args.roads.split(","):
        print(f"road {road}", file=sys.stderr)
        root = os.path.join(out, road)
        paths = {n: os.path.join(root, g, n) for g, names in groups.items() for n in names}
        plist = list(paths.values())
        state_file = os.path.join(out, f"state-{road}.json")
        if args.rejudge:
            # What the driver said and how the files changed, from the run
            # before; the files as they are now stand for the first run's.
            state = json.load(open(state_file))
            notes, again, saved = state["notes"], state["again"], state["saved"]
            repeat_wrote = state["repeat_wrote"]
        else:
            shutil.rmtree(root, ignore_errors=True)
            for group, names in groups.items():
                os.makedirs(os.path.join(root, group))
                for name in names:
                    shutil.copy2(os.path.join(orig, name), os.path.join(root, group, name))
            notes = run_driver(args, road, root, list(groups), False, log)
            saved = {n: sha(p) != sha(os.path.join(orig, n)) for n, p in paths.items()}
        a_tags, a_num, a_warn, a_mwg = tags(plist), numeric_tags(plist), warnings(plist), mwg(plist)
        a_emb = embedded_hashes(plist)
        a_img = {n: image_hash(p, a_num.get(p, {})) for n, p in paths.items()}
        if not args.rejudge:
            first = {n: (sha(p), os.stat(p).st_mtime_ns) for n, p in paths.items()}
            again = run_driver(args, road, root, list(groups), True, log)
            repeat_wrote = {n: (sha(p), os.stat(p).st_mtime_ns) != first[n]
                            for n, p in paths.items()}
            json.dump({"notes": notes, "again": again, "saved": saved,
                       "repeat_wrote": repeat_wrote}, open(state_file, "w"))
        road_results = results.setdefault(road, {})
        for group, names in groups.items():
            note = notes.get(group, {"crashed": "no note"})
            note2 = again.get(group, {})
            for name in names:
                p, o = paths[name], os.path.join(orig, name)
                r = {"group": group}
                if "crashed" in note:
                    r["state"] = "crashed"
                    r["crash"] = note["crashed"][-1500:]
                    road_results[name] = r
                    continue
                said = [t for t in note.get("alerts", []) if names_file(t, name)]
                r["alerts"] = said
                expect = note.get("files", {}).get(name, {})
                r["expect"] = expect
                if saved[name]:
                    r["state"] = "saved"
                elif said:
                    r["state"] = "refused"
                else:
                    r["state"] = "unchanged"
                bt, at = b_tags.get(o, {}), a_tags.get(p, {})
                if r["state"] == "saved":
                    want_caption = expect.get("expect_caption")
                    caption_keys = ("IPTC:Caption-Abstract", "XMP-dc:Description",
                                    "IFD0:ImageDescription")
                    bad = {}
                    if road == "multi-always":
                        # Each picture keeps its own caption, in every form.
                        r["mwg"] = a_mwg.get(p) == b_mwg.get(o)
                        r["stranger"] = any("stranger" in str(v) for v in at.values())
                        for key in caption_keys:
                            if at.get(key) != bt.get(key):
                                bad[key] = f"{bt.get(key)!r} -> {at.get(key)!r}"
                    elif want_caption is not None:
                        r["mwg"] = breaks(a_mwg.get(p)) == breaks(want_caption)
                        for key in caption_keys:
                            # Exif where the file has it; IPTC where it has a block.
                            has = key in at or key in bt or (key.startswith("IPTC:") and any(
                                k.startswith("IPTC") for k in at))
                            if has and breaks(at.get(key)) != breaks(want_caption):
                                bad[key] = str(at.get(key))[:120]
                    want_city = expect.get("expect_city")
                    if want_city is not None:
                        for key in ("IPTC:City", "XMP-photoshop:City"):
                            has = key.startswith("XMP") or any(k.startswith("IPTC") for k in at)
                            if has and at.get(key) != want_city:
                                bad[key] = str(at.get(key))
                    r["forms"] = not bad
                    if bad:
                        r["forms_bad"] = bad
                    r["untouched_changed"] = diff_untouched(bt, at, road, expect.get("find"),
                                                            o in b_missed)
                    new_w = sorted(set(a_warn.get(p, [])) - set(b_warn.get(o, [])))
                    r["new_warnings"] = new_w
                    ih_b, ih_a = b_img.get(o), a_img[name]
                    r["image"] = "n/a" if ih_b is None else ("same" if ih_b == ih_a else "DIFFERS")
                    if b_emb.get(o, {}) != a_emb.get(p, {}):
                        r["image"] = "DIFFERS (embedded)"
                        r["embedded"] = sorted(k for k in set(b_emb.get(o, {})) | set(
                            a_emb.get(p, {})) if b_emb.get(o, {}).get(k) != a_emb.get(p, {}).get(k))
                    if ih_b is None and ih_a is None and sha(p) != sha(o):
                        r["image"] = "n/a (unreadable before and after)"
                r["repeat_writes"] = repeat_wrote[name]
                r["repeat_alerts"] = [t for t in note2.get("alerts", []) if names_file(t, name)]
                if "crashed" in note2:
                    r["repeat_crash"] = note2["crashed"][-1500:]
                road_results[name] = r
            r0 = road_results.get(names[0], {})
            r0["group_alerts"] = note.get("alerts", [])
            r0["remembered"] = note.get("remembered")
        json.dump(results, open(os.path.join(out, "results.json"), "w"), indent=1)
    log.close()
    write_report(out, results, len(pictures))


def write_report(out, results, count):
    lines = [f"# Save roads on {count} third-party pictures", "",
             "| road | saved | refused | crashed | unchanged | MWG shows caption | forms in step |"
             " untouched unchanged | new warnings | image identical | repeat writes nothing |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    refusals = []
    faults = []
    for road, files in results.items():
        st = [r.get("state") for r in files.values()]
        sv = [(n, r) for n, r in files.items() if r.get("state") == "saved"]
        mw = [r for _, r in sv if "mwg" in r]
        lines.append("| {} | {} | {} | {} | {} | {}/{} | {}/{} | {}/{} | {} files | {}/{} | {}/{} |".format(
            road, st.count("saved"), st.count("refused"), st.count("crashed"),
            st.count("unchanged"),
            sum(1 for r in mw if r["mwg"]), len(mw),
            sum(1 for _, r in sv if r["forms"]), len(sv),
            sum(1 for _, r in sv if not r["untouched_changed"]), len(sv),
            sum(1 for _, r in sv if r["new_warnings"]),
            sum(1 for _, r in sv if r["image"] in ("same",) or r["image"].startswith("n/a")),
            len(sv),
            sum(1 for r in files.values() if not r.get("repeat_writes")
                and r.get("state") != "crashed"),
            sum(1 for r in files.values() if r.get("state") != "crashed")))
        for n, r in files.items():
            if r.get("state") == "refused":
                refusals.append(f"- {road} {n}: " + " / ".join(a.replace("\n", " ")[:300]
                                                              for a in r["alerts"]))
            probs = []
            if r.get("state") == "crashed":
                probs.append("crashed: " + r["crash"][-300:].replace("\n", " "))
            if r.get("state") == "saved":
                if r.get("mwg") is False:
                    probs.append("MWG does not show the caption")
                if not r.get("forms"):
                    probs.append(f"forms: {r.get('forms_bad')}")
                if r.get("untouched_changed"):
                    probs.append("untouched: " + "; ".join(r["untouched_changed"][:6]))
                if r.get("new_warnings"):
                    probs.append(f"new warnings: {r['new_warnings']}")
                if str(r.get("image")).startswith("DIFFERS"):
                    probs.append(f"image data differs {r.get('embedded', '')}")
                if r.get("stranger"):
                    probs.append("a stranger's caption was written")
            if r.get("repeat_writes"):
                probs.append("repeat run wrote")
            if r.get("repeat_crash"):
                probs.append("repeat run crashed")
            if r.get("state") == "unchanged" and road != "tessily":
                probs.append("nothing written and nothing said")
            if probs:
                faults.append(f"- {road} {n}: " + " | ".join(probs))
    lines += ["", "For multi-always (only City typed): MWG and forms mean each picture keeps its"
              " own caption in every form, as before the save. Captions compare with their line"
              " breaks as LF (each form keeps the file's own); IPTC is checked where the file"
              " has an IIM block after the save, Exif where it has ImageDescription. Image data:"
              " JPEG decoded by djpeg, TIFF/raw strips and tiles as exiftool locates them, PSD"
              " everything after the image resources, PNG the IDAT chunks; plus the thumbnail,"
              " previews and MPF images exiftool extracts.", "",
              "## Filtered from the untouched-tags diff", ""]
    lines += [f"- {k}: {v}" for k, v in FILTERED.items()]
    lines += [f"- {k}, where the file had none: {v}" for k, v in FILTERED_WHEN_NEW.items()]
    lines += ["- IIM datasets exiftool shows only after the save, in files where it read fewer"
              " IIM datasets than exiv2 before (a block it did not take for IPTC, or stopped"
              " reading): they were in the file, the save wrote them in a form it reads",
              "- on Tessily's road, every form of a field whose value took the replacement"]
    lines += ["- IIM block numbers (IPTC2:, IPTC3:): the values of all blocks are compared as one "
              "list, so blocks merged into one with every value kept are no change"]
    lines += ["- System:, File:, ExifTool:, Composite: groups: the file system, the reader, "
              "and values derived from other tags", "- the changed tags: " +
              ", ".join(sorted(CHANGED)), "- on Tessily's road, tags whose old value held the "
              "text found (Replace All changes every field that holds it)"]
    lines += ["", "## Refusals", ""] + refusals + ["", "## Faults", ""] + faults
    open(os.path.join(out, "report.md"), "w").write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
