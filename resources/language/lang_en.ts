<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>KZSTRING_ABOUT</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>KZSTRING_ADD</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>KZSTRING_ALREADY_RUNNING</source>
        <translation>Already running</translation>
    </message>
    <message>
        <source>KZSTRING_AS_FILE</source>
        <translation>File</translation>
    </message>
    <message>
        <source>KZSTRING_AS_PRINT</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>KZSTRING_CANCEL</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>KZSTRING_CAPTURE</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>KZSTRING_CHOOSE_FOLDER</source>
        <translation>Select the Folder</translation>
    </message>
    <message>
        <source>KZSTRING_CLOSE</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>KZSTRING_CLOSE_UNINSTALL</source>
        <translation>Exit the executed program for Uninstallation</translation>
    </message>
    <message>
        <source>KZSTRING_COMPATIBILITY_FILE</source>
        <translation>Invalid file type</translation>
    </message>
    <message>
        <source>KZSTRING_COMPATIBLE_MODE</source>
        <translation>Compatible Mode</translation>
    </message>
    <message>
        <source>KZSTRING_CONTRAST</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>KZSTRING_DUPLICATED_FILE</source>
        <translation>This file is already registered in the playlist</translation>
    </message>
    <message>
        <source>KZSTRING_FAIL_TO_OPEN</source>
        <translation>Fail to open</translation>
    </message>
    <message>
        <source>KZSTRING_FILE_NAME</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>KZSTRING_FILE_OPENED</source>
        <translation>File opend</translation>
    </message>
    <message>
        <source>KZSTRING_KMH</source>
        <translation>km/h</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE_NOT_STORED</source>
        <translation>The language could not be stored. The viewer keeps its language.</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE_REQUIRE_RESTART</source>
        <translation>Changing the language will require restarting application.</translation>
    </message>
    <message>
        <source>KZSTRING_LOADING_FILES</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>KZSTRING_MAP_KEY_MISSING</source>
        <translation>No map: the key for the map service (map_api_key in the settings) is missing or malformed.</translation>
    </message>
    <message>
        <source>KZSTRING_MAP_MODULE_MISSING</source>
        <translation>The map view module cannot be loaded.</translation>
    </message>
    <message>
        <source>KZSTRING_MAXIMIZE</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>KZSTRING_MINIMIZE</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>KZSTRING_MODEL</source>
        <translation>
Model:</translation>
    </message>
    <message>
        <source>KZSTRING_MUTE</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>KZSTRING_NAMERROR_FILE</source>
        <translation>Invalid file name</translation>
    </message>
    <message>
        <source>KZSTRING_NEXT_FILE</source>
        <translation>Move to the next file</translation>
    </message>
    <message>
        <source>KZSTRING_NEXT_FRAME</source>
        <translation>Move to the next frame</translation>
    </message>
    <message>
        <source>KZSTRING_NO</source>
        <translation>No</translation>
    </message>
    <message>
        <source>KZSTRING_NO_PLAY_FILE</source>
        <translation>No play file</translation>
    </message>
    <message>
        <source>KZSTRING_OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>KZSTRING_OPEN_FILE</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>KZSTRING_OPEN_FOLDER</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>KZSTRING_OVERWRITE</source>
        <translation>Overwrite?</translation>
    </message>
    <message>
        <source>KZSTRING_PAUSE</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>KZSTRING_PLAY</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>KZSTRING_PREVIOUS_FILE</source>
        <translation>Move to the previous file</translation>
    </message>
    <message>
        <source>KZSTRING_PRINT</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>KZSTRING_QUIT</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>KZSTRING_REMOVE</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>KZSTRING_RESTORE_WINDOW</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE_FAILED</source>
        <translation>The picture could not be saved as</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE_AS</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>KZSTRING_SELECT_ALL</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>KZSTRING_SPEED</source>
        <translation>Play back speed</translation>
    </message>
    <message>
        <source>KZSTRING_START_TIME</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>KZSTRING_STOP</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_EVENT</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_MANUAL</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_NORMAL</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING</source>
        <translation>Parking</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING_EVENT</source>
        <translation>Parking.E</translation>
    </message>
    <message>
        <source>KZSTRING_UNMUTE</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>KZSTRING_VERSION</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>KZSTRING_VIDEO_FILE</source>
        <translation>Video File</translation>
    </message>
    <message>
        <source>KZSTRING_YES</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_IN</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_ORIGINAL</source>
        <translation>Zoom Original</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_OUT</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>KZ_STRING_AUTO_LANGUAGE</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>KZ_STRING_ENGLISH</source>
        <translation>English</translation>
    </message>
    <message>
        <source>KZ_STRING_RUSSIAN</source>
        <translation>русский</translation>
    </message>
</context>
</TS>
