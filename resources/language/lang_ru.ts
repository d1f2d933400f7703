<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QObject</name>
    <message>
        <source>KZSTRING_ABOUT</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>KZSTRING_ADD</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>KZSTRING_ALREADY_RUNNING</source>
        <translation>Программа уже запущена</translation>
    </message>
    <message>
        <source>KZSTRING_AS_FILE</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>KZSTRING_AS_PRINT</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>KZSTRING_CANCEL</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>KZSTRING_CAPTURE</source>
        <translation>Снимок кадра</translation>
    </message>
    <message>
        <source>KZSTRING_CHOOSE_FOLDER</source>
        <translation>Выберите папку</translation>
    </message>
    <message>
        <source>KZSTRING_CLOSE</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>KZSTRING_CLOSE_UNINSTALL</source>
        <translation>Для удаления закройте запущенную программу</translation>
    </message>
    <message>
        <source>KZSTRING_COMPATIBILITY_FILE</source>
        <translation>Неподдерживаемый тип файла</translation>
    </message>
    <message>
        <source>KZSTRING_COMPATIBLE_MODE</source>
        <translation>Режим совместимости</translation>
    </message>
    <message>
        <source>KZSTRING_CONTRAST</source>
        <translation>Контрастность</translation>
    </message>
    <message>
        <source>KZSTRING_DUPLICATED_FILE</source>
        <translation>Этот файл уже есть в списке воспроизведения</translation>
    </message>
    <message>
        <source>KZSTRING_FAIL_TO_OPEN</source>
        <translation>Не удалось открыть файл</translation>
    </message>
    <message>
        <source>KZSTRING_FILE_NAME</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>KZSTRING_FILE_OPENED</source>
        <translation>Файл занят другой программой</translation>
    </message>
    <message>
        <source>KZSTRING_KMH</source>
        <translation>км/ч</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE_NOT_STORED</source>
        <translation>Не удалось сохранить язык. Язык программы не изменён.</translation>
    </message>
    <message>
        <source>KZSTRING_LANGUAGE_REQUIRE_RESTART</source>
        <translation>Для смены языка программа будет перезапущена.</translation>
    </message>
    <message>
        <source>KZSTRING_LOADING_FILES</source>
        <translation>Загрузка</translation>
    </message>
    <message>
        <source>KZSTRING_MAP_KEY_MISSING</source>
        <translation>Карты нет: ключ картографического сервиса (map_api_key в настройках) не задан или записан неверно.</translation>
    </message>
    <message>
        <source>KZSTRING_MAP_MODULE_MISSING</source>
        <translation>Не удаётся загрузить модуль карты.</translation>
    </message>
    <message>
        <source>KZSTRING_MAXIMIZE</source>
        <translation>Развернуть</translation>
    </message>
    <message>
        <source>KZSTRING_MINIMIZE</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>KZSTRING_MODEL</source>
        <translation>
Модель:</translation>
    </message>
    <message>
        <source>KZSTRING_MUTE</source>
        <translation>Выключить звук</translation>
    </message>
    <message>
        <source>KZSTRING_NAMERROR_FILE</source>
        <translation>Недопустимое имя файла</translation>
    </message>
    <message>
        <source>KZSTRING_NEXT_FILE</source>
        <translation>Следующий файл</translation>
    </message>
    <message>
        <source>KZSTRING_NEXT_FRAME</source>
        <translation>Следующий кадр</translation>
    </message>
    <message>
        <source>KZSTRING_NO</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>KZSTRING_NO_PLAY_FILE</source>
        <translation>Нет файла для воспроизведения</translation>
    </message>
    <message>
        <source>KZSTRING_OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>KZSTRING_OPEN_FILE</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>KZSTRING_OPEN_FOLDER</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>KZSTRING_OVERWRITE</source>
        <translation>Перезаписать?</translation>
    </message>
    <message>
        <source>KZSTRING_PAUSE</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>KZSTRING_PLAY</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>KZSTRING_PREVIOUS_FILE</source>
        <translation>Предыдущий файл</translation>
    </message>
    <message>
        <source>KZSTRING_PRINT</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>KZSTRING_QUIT</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>KZSTRING_REMOVE</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>KZSTRING_RESTORE_WINDOW</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE_FAILED</source>
        <translation>Не удалось сохранить снимок как</translation>
    </message>
    <message>
        <source>KZSTRING_SAVE_AS</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source>KZSTRING_SELECT_ALL</source>
        <translation>Выбрать все</translation>
    </message>
    <message>
        <source>KZSTRING_SPEED</source>
        <translation>Скорость воспроизведения</translation>
    </message>
    <message>
        <source>KZSTRING_START_TIME</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>KZSTRING_STOP</source>
        <translation>Стоп</translation>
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
        <source>KZSTRING_TYPE_NORMAL</source>
        <translation>Обычная</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING</source>
        <translation>Парковка</translation>
    </message>
    <message>
        <source>KZSTRING_TYPE_PARKING_EVENT</source>
        <translation>Парковка.С</translation>
    </message>
    <message>
        <source>KZSTRING_UNMUTE</source>
        <translation>Включить звук</translation>
    </message>
    <message>
        <source>KZSTRING_VERSION</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>KZSTRING_VIDEO_FILE</source>
        <translation>Видеофайл</translation>
    </message>
    <message>
        <source>KZSTRING_YES</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_IN</source>
        <translation>Увеличить</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_ORIGINAL</source>
        <translation>Исходный размер</translation>
    </message>
    <message>
        <source>KZSTRING_ZOOM_OUT</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>KZ_STRING_AUTO_LANGUAGE</source>
        <translation>Авто</translation>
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
