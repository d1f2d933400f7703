<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QObject</name>
    <message>
        <source>KZSTRING_ALREADY_RUNNING</source>
        <translation>Программа уже запущена</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_NORMAL</source>
        <translation>Обычная</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_EVENT</source>
        <translation>Событие</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_MANUAL</source>
        <translation>Ручная</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING</source>
        <translation>Парковка</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING_EVENT</source>
        <translation>Парковка.С</translation>
    </message>
</context>
</TS>
