#!/usr/bin/env python3
"""Runs the page generator on copies of the model with one page row broken each and checks that
it refuses them, naming the file and the line.

    broken_pages_test.py <emit_pages.py> <model folder> <font lists folder> <keys' test pages folder>

The cases on "keys/..." break the small test model of tests/gui/keys, which holds the keys the
program's pages do not use yet.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import traceback
import unittest
import warnings

EMIT, MODEL, FONTS, KEYS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
sys.path.insert(0, os.path.dirname(os.path.abspath(EMIT)))
import emit_pages  # noqa: E402

# (model file, row text as it stands, broken text, words the message must hold)
CASES = [
    # The question box leaves the screen through its close alone, and an answer's reaction names
    # the question it answers.
    ("pages/Menu_User_Setups.json", '{"set": "FactoryReset", "value": true}, {"set": "FactoryResetConfirmation", "value": false}',
     '{"set": "FactoryReset", "value": true}, {"set": "EditErrorIsVisible_Local", "value": false}',
     ["EditErrorIsVisible_Local is set only by questionShow, questionClose and questionAnswer"]),
    ("pages/templates/overlayEditError.json",
     '{"group": [{"include": "questionClose"}, {"set": "ContainerTransferState", "value": "Idle"}], "when": "ContainerTransferState == 4"}',
     '{"set": "EditErrorIsVisible_Local", "value": false, "when": "ContainerTransferState == 4"}',
     ["EditErrorIsVisible_Local is set only by"]),
    ("pages/Menu_Logfiles.json", '{"owner": "clearLogs", "on": "Event_EditConfirmed", "when": "MessageAnswered_Local == 10",',
     '{"owner": "clearLogs", "on": "Event_EditConfirmed",', ["a reaction to an answer names no question it answers"]),
    ("pages/Menu_Update_FirmwareInfo.json", '{"on": "Event_EditConfirmed", "when": "UpdateConfirmation",',
     '{"on": "Event_EditConfirmed",', ["a reaction to an answer names no question it answers"]),
    ("pages/templates/lensWizardTextStep.json", '"when": "LensProgrammingCancelConfirmation == false and EditErrorAnswered_Local == 0"',
     '"when": "LensProgrammingCancelConfirmation == false"',
     ['"LensProgrammingCancelConfirmation == false" is not bound to its own question']),
    ("pages/Debug.json", '"when": "HostUpdateFileListSize <= 0"', '"when": "HostUpdateFileCount <= 0"',
     ["HostUpdateFileCount", "unknown variable"]),
    ("pages/Start_Page.json", '"when": "LandingPage == Root"', '"when": "LandingPage == Menu"',
     ["Menu", "PageName"]),
    ("pages/global_LastCommandResult.json", '{"id": "exportProgress", "kind": "level"',
     '{"id": "commandProgress", "kind": "level"', ["duplicate id commandProgress"]),
    ("pages/global_LastCommandResult.json", '{"owner": "close", "on": "Event_ButtonSoftLLPressed"',
     '{"owner": "closeKey", "on": "Event_ButtonSoftLLPressed"', ["closeKey", "names no widget"]),
    ("pages/Debug.json", '"on": "Event_JoystickDown"', '"on": "Event_JoystickDownwards"',
     ["unknown GUI event Event_JoystickDownwards"]),
    ("pages/Root.json", '"when": "CamState != 1"', '"when": "CamState != 11"', ["value 11 outside CameraState"]),
    # A cell a condition reads: one the array has, and no question whether it changes.
    ("pages/Menu_White_Balance.json", '"when": "CamWhiteBalanceAct != 0"', '"when": "CamSupply[1][4] != 0"',
     ["CamSupply: no cell (1, 4)"]),
    ("pages/Menu_White_Balance.json", '"when": "CamWhiteBalanceAct != 0"', '"when": "CamSupply[1][0] changes"',
     ["a cell cannot be asked whether it changes"]),
    ("pages/global_Navigator.json", '"Home_QXW", "Menu_Root", 1, 1, "EastOf"', '"Home_QXW", "Menu_Roots", 1, 1, "EastOf"',
     ["Menu_Roots is no module of the setup order"]),
    ("pages/Root.json", '"Event_ButtonSoftPowerPressed", "Event_TouchTouched"',
     '"Event_ButtonSoftPowerPressed", "Event_TouchTapped"', ["event group anyUserInput", "unknown GUI event Event_TouchTapped"]),
    ("pages/NudgeAlertBehavior.json", '"stop": "anyUserInput",\n     "when": "NudgeAlertPattern in (Ticx3',
     '"stop": "anyUserInputs",\n     "when": "NudgeAlertPattern in (Ticx3', ["unknown GUI event anyUserInputs"]),
    ("pages/PowerButtonBehavior.json", '{"invert": "ScreenSaverActive"}', '{"invert": "SymbolPopup_Local"}',
     ["SymbolPopup_Local is no flag to invert"]),
    ("pages/NudgeAlertBehavior.json", '"from": "VibrationShortLength"', '"from": "NudgeAlertAudio"',
     ["VibrationDuration (float) cannot take the value of NudgeAlertAudio (bool)"]),
    ("pages/NudgeAlertBehavior.json", '["else", 0.1]', '["NudgeAlertAudio", 0.1]',
     ["SoundDuration: the last case must be else"]),
    # User actions in the order of their enumeration, enumeration values the GUI has, the events
    # of a reaction's list.
    ("pages/UserButtonBehavior.json", '{"function": "ZvjToggleNextAvailable"', '{"function": "ZvjToggleNext"',
     ["user action 45 must be ZvjToggleNextAvailable", "UserButton"]),
    ("pages/UserButtonBehavior.json", '"press": [{"set": "SymbolPopup_Local", "value": "UnassignedUserButton"}',
     '"press": [{"set": "SymbolPopup_Local", "value": 6}', ["value 6 of SymbolPopup has no GUI entry"]),
    # Editors: a code table's variable of the wrong kind, a row that is no row, edit actions on
    # no editor (in a layer's template and in the module).
    ("pages/templates/overlayEditEnum.json", '[28, 1068, "DisplayUnit", "set"]', '[28, 1068, "RadioChannel", "set"]',
     ["EditEnumValue edits a enum variable, RadioChannel is int"]),
    ("pages/templates/overlayEditIntegerList.json", '[57, 1147, "FocusBugSensitivitySet", "set"]',
     '[57, 1147, "FocusBugSensitivitySet", "later"]', ["code table of EditIntegerListValue", "each or set"]),
    ("pages/templates/overlayEditEnum.json", '{"increase": "EditEnumValue"}', '{"increase": "EditEnumTitle"}',
     ["increase on EditEnumTitle, which names no editor"]),
    # A choice of one widget among several, each entry a widget (or none) and its condition.
    ("pages/templates/overlayEditError.json", '["EditErrorTitleUpdate", "UpdateConfirmation"],', '["EditErrorTitleUpdate"],',
     ["a oneOf entry is [target, condition]"]),
    ("pages/global_Overlay.json", '{"reset": "EditEnumValue"}', '{"reset": "EditEnumTitle"}',
     ["reset on EditEnumTitle, which names no editor"]),
    ("pages/OverlayRequestBehavior.json", '"Event_NewZoomMotorEvent",', '"Event_NewZoomMotorEvents",',
     ["unknown GUI event Event_NewZoomMotorEvents"]),
    # Icons and their images, bindings of positions, text ids, images and formats with nested
    # cases, the history-clearing action, placeholder pages and the pages navigated to.
    ("pages/Home_QXW.json", '"image": "leftWedge", "fg": "black"', '"image": "leftWedges", "fg": "black"',
     ["no image leftWedges"]),
    ("pages/images/cross.txt", "6#6..6#6\n.6#66#6.", "6x6..6#6\n.6#66#6.", ["image cross: row 2 holds 'x'"]),
    ("pages/Home_QXW.json", '["GuiRotate", "rightWedge"], ["else", "leftWedge"]',
     '["GuiRotate", "rightWedge"], ["else", "leftWedge2"]', ["no image leftWedge2"]),
    ("pages/Home_QXW.json", '["GuiRotate", 68]', '["GuiRotate", "68px"]', ["rightCutOut.x", "no whole number"]),
    ("pages/Home_QXW.json", '{"target": "calRow", "property": "visible"', '{"target": "calRow", "property": "text"',
     ["calRow: text is a property of a label"]),
    ("pages/Home_QXW.json", '{"cases": [["FocusTrackingActive", "0xffffff80"], ["else", "0xff282828"]]}',
     '{"cases": [["FocusTrackingActive", "0xffffff80"], ["GuiRotate", "0xff282828"]]}',
     ["background: the last case must be else"]),
    ("pages/templates/mainValueBlock.json", '["CamFocalLength < 100", "%.1f"]', '["CamFocalLength < 100", "%.1s"]',
     ["focalFormat.format", "no format for a float value"]),
    ("pages/templates/mainValueBlock.json", '{"target": "ringTagBox", "property": "borderColour"',
     '{"target": "ringName", "property": "borderColour"', ["borderColour of ringName, which has no border"]),
    ("pages/Home_QXW.json", '{"clearHistory": true}', '{"clearHistory": "yes"}', ["unknown action"]),
    ("pages/Home_Radio.json", '{"log": "Radio channel above', '{"level": "Notice", "log": "Radio channel above',
     ["log level Notice is none of Error, Warning, Info, Debug"]),
    ("pages/Home_QXW.json", '{"navigate": "Menu_Rings"}', '{"navigate": "Menu_Ringz"}',
     ["Home_QXW: Menu_Ringz is no module of the setup order"]),
    ("pages/Root.json", '"placeholders": []', '"placeholders": ["Menu_Ringz"]',
     ["placeholder Menu_Ringz is no module of the setup order"]),
    # Text editors: a buffer too small for any text, a length variable that is no int.
    ("pages/templates/overlayEditText.json", '"variable": "RingProgrammingRingName", "size": 7',
     '"variable": "RingProgrammingRingName", "size": 2', ["EditOverlayRingNameEdit: a text editor needs its buffer size"]),
    ("pages/templates/overlayEditText.json", '"length": "EditValueInteger_Local"', '"length": "JoystickControlsGui"',
     ["EditOverlayRingNameEdit: its length variable JoystickControlsGui is bool, not int"]),
    # Durations and ARGB pictures of the main page's centre rows and cell.
    ("pages/templates/upperRows.json", '"duration": "CamFootage"', '"duration": "CinefadeActVal"',
     ["duration of CinefadeActVal", "float, not int"]),
    ("pages/templates/multiSegmentCell.json", '"format": "%.2M:%.2s"', '"format": "%.2M:%.2f"',
     ['"%.2M:%.2f" is no duration format']),
    ("pages/images/stopwatch.json", '"........kkkkkkkk...kkk..",', '"........kkkkzkkk...kkk..",',
     ["picture stopwatch: row", "'z', which the palette lacks"]),
    ("pages/Home_QXW.json", '"when": "FuncQXW == Level5 and ScreenSaverActive == false"',
     '"when": "FuncQXW == Level6 and ScreenSaverActive == false"', ["unknown enumeration text Level6"]),
    # A disabled background that is no colour.
    ("pages/templates/cameraSettingRow.json", '"disabledBg": "0xff191919"', '"disabledBg": "grey"',
     ["grey is no colour"]),
    # A position that follows a variable takes an int one.
    ("pages/templates/barTop.json", '"property": "x", "variable": "FocusPositionX"',
     '"property": "x", "variable": "FocusOffsetPressed"', ["offsetCell.x follows FocusOffsetPressed, which is no int"]),
    ("pages/templates/barTop.json", '"property": "x", "variable": "FocusPositionX"',
     '"property": "x", "variable": "FocusPositionY"', ["unknown variable FocusPositionY"]),
    # Scale columns and value editors.
    ("pages/templates/focusColumn.json", '"variable": "FocusScaleMagnificationValue", "min": 4.0',
     '"variable": "DisplayMain", "min": 4.0', ["focusPinch: a pinch scales a float variable, DisplayMain is"]),
    ("pages/templates/overlayEditFloat.json", '"fractionDigits": 3', '"fractionDigits": 12',
     ["fractionDigits is a whole number of 0 to 9"]),
    ("pages/templates/overlayEditFloat.json", '"preview": "EditValueFloat_Local"', '"preview": "EditVariable_Local"',
     ["the preview EditVariable_Local is no float"]),
    ("pages/templates/overlayListShow.json", '{"selectFromIndex": "EditListListShutter", "when"',
     '{"selectFromIndex": "overlayListTitle", "when"', ["selectFromIndex on overlayListTitle, which names no list"]),
    # The menu pages' keys: sync mappings, cells chosen by a variable, borders, elision, steps,
    # levels over limits, scale objects and visible ranges, ids the generator's names take, pools.
    ("keys/Keys_List.json", '"sync": [{"column": 0, "variable": "ScaleClassName"}]',
     '"sync": [{"column": 3, "variable": "ScaleClassName"}]', ["classes: ScaleClassList has no column 3"]),
    ("keys/Keys_List.json", '"sync": [{"column": 0, "variable": "ScaleClassName"}]',
     '"sync": [{"column": 0, "variable": "CamUserSetupSet"}]',
     ["column 0 of ScaleClassList is string, CamUserSetupSet is int"]),
    ("keys/Keys_List.json", '{"selectFromMapping": "classes"}', '{"selectFromMapping": "page"}',
     ["selectFromMapping on page, which names no list"]),
    ("keys/Keys_Widgets.json", '"cell": ["CamUserButtons", 0, "CameraUserButtonIndex_Local"]',
     '"cell": ["CamUserButtons", 0, "ScaleClassName"]',
     ["the row of a cell of CamUserButtons is an int variable, ScaleClassName is string"]),
    ("keys/Keys_Widgets.json", '"cell": ["CamUserButtons", 0, "CameraUserButtonIndex_Local"]',
     '"cell": ["CamUserButtons", 2, "CameraUserButtonIndex_Local"]', ["CamUserButtons has no column 2"]),
    ("keys/Keys_Widgets.json", '"border": {"image": "frame", "colour": "white"}', '"border": {"image": "frame"}',
     ["framed: a border needs its colour"]),
    ("keys/Keys_Widgets.json", '"border": {"image": "frame", "colour": "white"}',
     '"border": {"image": "frames", "colour": "white"}', ["no image frames"]),
    ("keys/Keys_Widgets.json", '"border": {"image": "frame", "colour": "white"}',
     '"border": {"image": "bar", "colour": "white"}', ["the border image bar is 4 x 3, not cells of a third"]),
    ("keys/Keys_Widgets.json", '"elide": "keepEnd"', '"elide": "middle"', ["elide is keepEnd, keepStart, keepBothEnds or none"]),
    ("keys/Keys_Widgets.json", '"caption": "captioned"', '"caption": "framed"', ['captionValue: caption "framed" is no label']),
    ("keys/Keys_Widgets.json", '{"increment": "CameraUserButtonIndex_Local", "step": 2}',
     '{"increment": "JoystickControlsGui", "step": 2}', ["JoystickControlsGui (bool) cannot be stepped by 2"]),
    ("keys/Keys_Widgets.json", '"variable": "CameraScreenIndex_Local", "limits": true',
     '"variable": "CamUserSetupSet", "limits": true', ["screens: limits takes true or false, and true a variable"]),
    ("keys/Keys_Widgets.json", '"array": "VxjCoordinatesList"', '"array": "CamUserSetupList"',
     ["objects: column 3 of CamUserSetupList must be float"]),
    ("keys/Keys_Widgets.json", '"visibleStart": "VxjDisplayMin"', '"visibleStart": "CamUserSetupSet"',
     ["scale.visibleStart: CamUserSetupSet is int, not float"]),
    ("keys/Keys_Widgets.json", '{"id": "keepStart", "kind": "label"', '{"id": "r0", "kind": "label"',
     ["r0 is a name the generator makes"]),
    ("keys/Keys_Widgets.json", '{"id": "buttonName", "kind": "label"', '{"id": "framed_border", "kind": "label"',
     ["framed_border is the name of a part of framed"]),
    ("keys/templates/classRows.json", '"cell": ["ScaleClassList", 0, "{k}"]', '"cell": ["ScaleClassList", 0, "{k + 1}"]',
     ["classRows: row (k + 1) of ScaleClassList runs outside its 100 rows"]),
    ("keys/templates/classRows.json", '"cell": ["ScaleClassList", 0, "{k}"]', '"cell": ["ScaleClassList", 0, "k"]',
     ["a pool's cell row is a number or an expression of k"]),
    ("keys/Keys_Pool.json", '{"id": "tag", "kind": "label"', '{"id": "tag", "kind": "list"',
     ["clipRows0.tag: a pool row holds groups, labels, icons and levels, not list"]),
    ("keys/Keys_Pool.json", '{"id": "entry", "kind": "group", "rect": [0, 0, 240, 61], "listRow": true}',
     '{"id": "entry", "kind": "group", "rect": [0, 0, 240, 61], "listRow": true, "border": {"width": 1, "colour": "white"}}',
     ["clipRows0.entry: a border is drawn for one widget, not for each row of a pool"]),
    ("keys/templates/classRows.json", '{"target": "line", "property": "visible", "when": "GuiDesignIsNightStyle"}',
     '{"target": "line", "property": "image", "when": "GuiDesignIsNightStyle"}',
     ["classRows.line: a pool's rows bind background, foreground", "(an image on an icon), not image"]),
    ("keys/Keys_Pool.json", '"levels": [{"level": "progress", "cell": ["CamClipList{n}", 1, "{row + n}"]}]',
     '"levels": [{"level": "progress", "cell": ["CamClipList{n}", 2, "{row + n}"]}]',
     ["clipRows0.progress: a level shows an int or a float"]),
    ("keys/Keys_Pool.json", '{"id": "reel", "kind": "label", "parent": "entry", "rect": [160, 0, 80, 30]}',
     '{"id": "reel", "kind": "label", "parent": "entry", "rect": [160, "{row * 2}", 80, 30]}',
     ["clipRows0.reel: the row's index stands only in a cell's row"]),
    ("keys/templates/classRows.json", '"when": "GuiDesignIsNightStyle"}', '"when": "GuiDesignIsNightStyle changes"}',
     ["classRows.line.visible: a pool's conditions cannot ask whether a value changes"]),
    # A strip that scrolls lies inside every group around it: the brand list as tall as the other
    # steps' in its shorter body, the year edit as wide as the column was before it was cut to what
    # the date group shows, the year edit moved above its column.
    ("pages/lens_file_programming_Lens_Programming_2_Select_Brand.json", '"with": {"parent": "body", "height": 316}',
     '"with": {"parent": "body", "height": 318}', ["list: list [0, 34, 240, 318]", "reaches out of body [0, 0, 240, 350]"]),
    ("pages/Menu_Time_Set.json", '"parent": "yearColumn", "rect": [0, 0, 64, 318]',
     '"parent": "yearColumn", "rect": [0, 0, 68, 318]', ["yearField: numberEdit [86, 34, 68, 318]",
                                                          "reaches out of yearColumn [86, 34, 64, 318]"]),
    ("pages/Menu_Time_Set.json", '"parent": "yearColumn", "rect": [0, 0, 64, 318]',
     '"parent": "yearColumn", "rect": [0, -1, 64, 318]', ["yearField", "reaches out of yearColumn [86, 34, 64, 318]"]),
]


def overlay(source, target, rel):
    """At target, the folder source as links to its entries, but for the file rel (source's path
    of it), which is a copy of its own: a model with one file to break, without copying it."""
    parts, source = rel.split("/"), os.path.abspath(source)
    os.mkdir(target)
    for depth, part in enumerate(parts):
        for name in os.listdir(source):
            if name != part:
                os.symlink(os.path.join(source, name), os.path.join(target, name))
        source, target = os.path.join(source, part), os.path.join(target, part)
        if depth + 1 < len(parts):
            os.mkdir(target)
    shutil.copyfile(source, target)
    return target


def generator_args(model, out, fonts=None, pages=None):
    lists = ["--fonts"] + [os.path.join(fonts, n) for n in sorted(os.listdir(fonts)) if n.startswith("font")] if fonts else []
    lists += ["--pages", pages] if pages else []
    return ["--model", model, "--out", out] + lists


def generate(runs, jobs=min(4, os.cpu_count() or 1)):
    """The generator's run for each argument list, a few at a time, each a fork of this process,
    which imported the generator's modules once (its start is a third of a refused run): the
    result of each as a process of its own gives it."""
    results, pending, running = [None] * len(runs), list(enumerate(runs)), {}
    while pending or running:
        while pending and len(running) < jobs:
            i, args = pending.pop(0)
            errors = tempfile.TemporaryFile()
            sys.stdout.flush()
            sys.stderr.flush()
            pid = os.fork()
            if pid == 0:
                status = 1
                try:
                    # As in a process of its own: unittest's warning filters show what its
                    # start would not (files the generator leaves to be closed at its end).
                    warnings.simplefilter("ignore", ResourceWarning)
                    os.dup2(errors.fileno(), 2)
                    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
                    sys.argv = [EMIT] + args
                    status = emit_pages.main()
                except SystemExit as end:
                    status = end.code if isinstance(end.code, int) else 1
                except BaseException:
                    traceback.print_exc()
                finally:
                    sys.stderr.flush()
                    os._exit(status)
            running[pid] = i, errors
        pid, status = os.wait()
        i, errors = running.pop(pid)
        errors.seek(0)
        results[i] = subprocess.CompletedProcess(runs[i], os.waitstatus_to_exitcode(status), "",
                                                 errors.read().decode(errors="replace"))
        errors.close()
    return results


class BrokenPages(unittest.TestCase):
    def run_generator(self, model, out, fonts=None, pages=None):
        return generate([generator_args(model, out, fonts, pages)])[0]

    def test_the_model_as_it_stands_passes(self):
        # With the font lists: the glyph cases below break one of them.
        with tempfile.TemporaryDirectory() as out:
            result = self.run_generator(MODEL, out, FONTS)
            self.assertEqual(result.returncode, 0, result.stderr)
            result = self.run_generator(MODEL, out, pages=KEYS)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_key_caption_its_font_lacks_is_refused_and_named(self):
        # (font, code point taken out of it, where the refusal names): a key pad's caption, and a
        # concatenation's literal text, which only its label's font must hold.
        cases = [("font29a", "U+232B", r"pages/templates/\w+\.json:\d+: "),
                 ("font27b", "U+2605", r"pages/Menu_\w+\.json:\d+: ")]
        for font, code, where in cases:
            with self.subTest(font=font), tempfile.TemporaryDirectory() as tmp:
                fonts = os.path.join(tmp, "fonts")
                path = overlay(FONTS, fonts, font + ".txt")
                with open(path, encoding="utf-8") as f:
                    lines = [line for line in f if not line.startswith(code)]
                with open(path, "w", encoding="utf-8") as f:
                    f.writelines(lines)
                result = self.run_generator(MODEL, tmp, fonts)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, where)
                self.assertIn("%s has no glyph for %s" % (font, code), result.stderr)

    def test_a_literal_text_its_label_font_lacks_is_refused_and_named(self):
        # A concatenation's literal text is checked in its own label's font, not in every font.
        with tempfile.TemporaryDirectory() as tmp:
            model = os.path.join(tmp, "model")
            path = overlay(MODEL, model, "pages/Home_Lens.json")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            good = '{"format": "%.3f", "variable": "CircleofConfusion"}'
            self.assertEqual(text.count(good), 1)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(good, good.replace("%.3f", "%.3f \u2605")))
            result = self.run_generator(model, tmp, FONTS)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("pages/Home_Lens.json:", result.stderr)
            self.assertIn("font27a has no glyph for U+2605", result.stderr)

    def test_each_broken_row_is_refused_and_named(self):
        # Each case a model of its own with the one row broken.
        with tempfile.TemporaryDirectory() as top:
            prepared = []
            for n, (file, good, bad, _) in enumerate(CASES):
                tmp = os.path.join(top, str(n))
                os.mkdir(tmp)
                # The keys' test pages stand beside the model's as a folder of their own.
                model, pages = os.path.join(tmp, "model"), None
                if file.startswith("keys/"):
                    model, pages = MODEL, os.path.join(tmp, "keys")
                    path = overlay(KEYS, pages, file[len("keys/"):])
                else:
                    path = overlay(MODEL, model, file)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                line = text[:text.index(good)].count("\n") + 1 if text.count(good) == 1 else None
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace(good, bad))
                prepared.append((text.count(good), line, generator_args(model, tmp, pages=pages), tmp))
            results = generate([args for _, _, args, _ in prepared])
            for (file, good, bad, words), (count, line, _, tmp), result in zip(CASES, prepared, results):
                with self.subTest(file=file, bad=bad):
                    self.assertEqual(count, 1, good)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"{file.replace('keys/', 'pages/')}:{line}:", result.stderr)
                    for word in words:
                        self.assertIn(word, result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(tmp, "gen", "Pages_gen.h")))

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
