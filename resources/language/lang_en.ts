<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>KZSTRING_ALREADY_RUNNING</source>
        <translation>Already running</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_NORMAL</source>
        <translation>Normal</translation>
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
        <source>KZSTRING_TYPE_PARKING</source>
        <translation>Parking</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING_EVENT</source>
        <translation>Parking.E</translation>
    </message>
</context>
</TS>
