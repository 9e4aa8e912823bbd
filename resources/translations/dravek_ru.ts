<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main</name>
    <message>
        <source>Ошибка!</source>
        <translation>Ошибка!</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Авторизация</source>
        <translation>Авторизация</translation>
    </message>
    <message>
        <source>Загрузка логотипа</source>
        <translation>Загрузка логотипа</translation>
    </message>
</context>
</TS>
